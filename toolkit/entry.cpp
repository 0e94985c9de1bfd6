#include "toolkit/entry.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/widget.h"

namespace toolkit {

Entry::Entry(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(MaxLength);
  connect(this, &QLineEdit::returnPressed, this, [this] {
    if (OnSubmitted) OnSubmitted(Text());
  });
}

std::string Entry::Text() const {
  return text().toStdString();
}

void Entry::SetText(std::string_view text) {
  const int cursor = cursorPosition();
  const int selectionStart = this->selectionStart();
  const int selectionLength = this->selectionLength();
  // setText also empties the undo history, which is wanted: the program
  // replaces the expression as a whole.
  setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  const int length = static_cast<int>(this->text().size());
  if (selectionStart >= 0 && selectionLength > 0) {
    const int start = std::min(selectionStart, length);
    const int end = std::min(selectionStart + selectionLength, length);
    if (start < end) {
      // A selection made leftwards keeps its cursor at the left end.
      if (cursor == selectionStart) {
        setSelection(end, start - end);
      } else {
        setSelection(start, end - start);
      }
      return;
    }
  }
  setCursorPosition(std::min(cursor, length));
}

void Entry::TakeTyping(const QKeyEvent& event) {
  // What is typed starts a new expression in place of the one there.
  setFocus(Qt::OtherFocusReason);
  selectAll();
  QKeyEvent typed(event.type(), event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                  static_cast<quint16>(event.count()));
  keyPressEvent(&typed);
}

namespace {

// Undo keeps this many characters of pastes at most before it is cleared.
constexpr qsizetype pastedUndoBudget = qsizetype{4} * Entry::MaxLength;

}  // namespace

std::string Entry::RefusalText(qsizetype length) {
  return "Not pasted: the text is " + std::to_string(length) +
         " characters long, and the entry holds at most " + std::to_string(MaxLength);
}

// Qt's line edit cuts a paste that does not fit, and takes a time that grows
// with the square of its length to do so; a paste goes in whole or not at
// all.
bool Entry::fits(qsizetype incoming) {
  if (text().size() - selectionLength() + incoming <= MaxLength) {
    HideTip(this);
    return true;
  }
  const std::string refusal = RefusalText(incoming);
  ShowTip(this, {0, static_cast<float>(height())}, refusal);
  Notify(this, refusal);
  return false;
}

void Entry::countPasted(qsizetype pasted) {
  pastedSinceClear_ += pasted;
  if (pastedSinceClear_ <= pastedUndoBudget) return;
  pastedSinceClear_ = 0;
  SetText(Text());
}

void Entry::mouseReleaseEvent(QMouseEvent* event) {
  // A middle click pastes the selection of another program.
  if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    const qsizetype pasted = QGuiApplication::clipboard()->text(QClipboard::Selection).size();
    if (!fits(pasted)) {
      event->accept();
      return;
    }
    QLineEdit::mouseReleaseEvent(event);
    countPasted(pasted);
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void Entry::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The menu's Paste goes through the same check as Ctrl+V.
  for (QAction* action : menu->actions()) {
    if (action->objectName() != QLatin1String("edit-paste")) continue;
    action->disconnect();
    connect(action, &QAction::triggered, this, [this] { pasteChecked(); });
  }
  menu->popup(event->globalPos());
}

void Entry::pasteChecked() {
  if (isReadOnly()) return;
  const qsizetype pasted = QGuiApplication::clipboard()->text().size();
  if (!fits(pasted)) return;
  paste();
  countPasted(pasted);
}

void Entry::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (mime != nullptr && mime->hasText() && !fits(mime->text().size())) {
    event->ignore();
    return;
  }
  QLineEdit::dropEvent(event);
}

// The line edit's own frame hardly changes when it takes the keyboard; a
// frame in the theme's focus colour shows where typing goes.
void Entry::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  DrawFocusFrame(painter, this, themeColor(ColorNameFocus));
}

void Entry::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    pasteChecked();
    event->accept();
    return;
  }
  HideTip(this);
  // The keypad's Enter comes with the keypad modifier as well.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && modifiers == Qt::ControlModifier && OnControlSubmitted) {
    OnControlSubmitted(Text());
    event->accept();
    return;
  }
  const bool up = event->key() == Qt::Key_Up && modifiers == Qt::NoModifier;
  const bool down = event->key() == Qt::Key_Down && modifiers == Qt::NoModifier;
  if ((up && OnUp) || (down && OnDown)) {
    up ? OnUp() : OnDown();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void Entry::SetPlaceHolder(std::string_view text) {
  setPlaceholderText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace toolkit
