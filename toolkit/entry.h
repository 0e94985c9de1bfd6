#pragma once

// The single-line text entry: Qt's QLineEdit with its keyboard handling,
// shortcuts, undo and clipboard, plus text in UTF-8, a submit callback and
// callbacks for the keys that a line edit has no use of its own for.

#include <QLineEdit>
#include <functional>
#include <string>
#include <string_view>

class QKeyEvent;

namespace toolkit {

class Entry : public QLineEdit {
 public:
  // Far beyond any expression worth rolling, so that a paste is never cut
  // short; Qt's own limit is 32767.
  static constexpr int MaxLength = 1 << 22;

  explicit Entry(QWidget* parent = nullptr);

  std::string Text() const;
  // Replaces the whole text, keeps the cursor and the selection where they
  // were (clamped to the new text) and clears the undo history.
  void SetText(std::string_view text);
  void SetPlaceHolder(std::string_view text);
  // Takes the keyboard and a key typed elsewhere, which goes in at the end
  // of the text.
  void TakeTyping(const QKeyEvent& event);

  // Run with the entry's text when Enter is pressed.
  std::function<void(const std::string&)> OnSubmitted;
  // Run with the entry's text, in place of OnSubmitted, when Enter is
  // pressed with Ctrl.
  std::function<void(const std::string&)> OnControlSubmitted;
  // Run when Up or Down is pressed without modifiers.
  std::function<void()> OnUp;
  std::function<void()> OnDown;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace toolkit
