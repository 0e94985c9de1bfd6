#pragma once

// The single-line text entry: Qt's QLineEdit with its keyboard handling,
// shortcuts, undo and clipboard, plus text in UTF-8 and a submit callback.

#include <QLineEdit>
#include <functional>
#include <string>
#include <string_view>

namespace toolkit {

class Entry : public QLineEdit {
 public:
  explicit Entry(QWidget* parent = nullptr);

  std::string Text() const;
  // Replaces the whole text, keeps the cursor and the selection where they
  // were (clamped to the new text) and clears the undo history.
  void SetText(std::string_view text);
  void SetPlaceHolder(std::string_view text);

  // Run with the entry's text when Enter is pressed.
  std::function<void(const std::string&)> OnSubmitted;
};

}  // namespace toolkit
