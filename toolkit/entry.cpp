#include "entry.h"

#include <QKeyEvent>
#include <algorithm>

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
  // Not a Tab focus reason: the line edit would select all of its text, and
  // the key would replace it.
  setFocus(Qt::OtherFocusReason);
  end(false);
  QKeyEvent typed(event.type(), event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                  static_cast<quint16>(event.count()));
  keyPressEvent(&typed);
}

void Entry::keyPressEvent(QKeyEvent* event) {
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
