#pragma once

// The single-line text entry: Qt's QLineEdit with its keyboard handling,
// shortcuts, undo and clipboard, plus text in UTF-8, a submit callback and
// callbacks for the keys that a line edit has no use of its own for.

#include <QClipboard>
#include <QLineEdit>
#include <functional>
#include <string>
#include <string_view>

class QKeyEvent;

namespace toolkit {

class Entry : public QLineEdit {
 public:
  // Far beyond any expression worth rolling, and short enough that every
  // keystroke, a paste and a repaint of the whole line stay quick: Qt
  // shapes the whole line again for each of them.
  static constexpr int MaxLength = 32767;

  explicit Entry(QWidget* parent = nullptr);

  std::string Text() const;
  // Replaces the whole text, keeps the cursor and the selection where they
  // were (clamped to the new text) and clears the undo history.
  void SetText(std::string_view text);
  void SetPlaceHolder(std::string_view text);
  // Takes the keyboard and a key typed elsewhere, which replaces the whole
  // text.
  void TakeTyping(const QKeyEvent& event);
  // The text a refused paste shows: how long it was, and the limit.
  static std::string RefusalText(qsizetype length);
  // Pastes the clipboard if its text fits; as Ctrl+V does.
  void pasteChecked();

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
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Whether `incoming` characters fit in place of the selection; if not,
  // shows, and says, why.
  bool fits(qsizetype incoming);
  void countPasted(qsizetype pasted);

  // Characters pasted since the undo history was last cleared. Qt keeps
  // every change for undo; a few long pastes would keep megabytes.
  qsizetype pastedSinceClear_ = 0;
};

}  // namespace toolkit
