#include "toolkit/sheet.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "toolkit/app.h"
#include "toolkit/canvas.h"

namespace toolkit {
namespace {

const char* const sheetName = "toolkitTextSheet";

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class TextSheet final : public QPlainTextEdit {
 public:
  TextSheet() {
    setReadOnly(true);
    // A caret that the arrow keys move line by line, so that a screen
    // reader reads what it passes.
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(fontFor(themeSize(SizeNameText), TextStyle{}));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      window()->close();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
};

}  // namespace

QWidget* TextSheetOf(const QWidget* owner) {
  if (owner == nullptr) return nullptr;
  const QVariant sheet = owner->window()->property(sheetName);
  return sheet.isValid() ? sheet.value<QPointer<QWidget>>().data() : nullptr;
}

void ShowTextSheet(QWidget* owner, std::string_view title, std::string_view text) {
  if (owner == nullptr || App::Current() == nullptr) return;
  QWidget* sheet = TextSheetOf(owner);
  if (sheet == nullptr) {
    Window* window = App::Current()->NewWindow(title);
    sheet = new TextSheet;
    window->SetContent(sheet);
    window->Resize({520, 560});
    // Beside its owner, where both can be seen, and on the owner's screen.
    const QRect beside = owner->window()->frameGeometry();
    QPoint at(beside.right() + 8, beside.top());
    if (const QScreen* screen = owner->window()->screen()) {
      const QRect area = screen->availableGeometry();
      if (at.x() + window->width() > area.right()) at.setX(beside.left() - 8 - window->width());
      at.setX(
          std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - window->width())));
      at.setY(
          std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - window->height())));
    }
    window->move(at);
    owner->window()->setProperty(sheetName, QVariant::fromValue(QPointer<QWidget>(sheet)));
    // It belongs to its owner and would otherwise keep the program running
    // alone once the owner has closed.
    QObject::connect(owner->window(), &QObject::destroyed, window, &QWidget::close);
  }
  auto* edit = static_cast<TextSheet*>(sheet);
  edit->setPlainText(fromUtf8(text));
  edit->setAccessibleName(fromUtf8(title));
  edit->moveCursor(QTextCursor::Start);
  auto* window = static_cast<Window*>(sheet->window());
  window->SetTitle(title);
  window->Show();
  window->raise();
  window->activateWindow();
  sheet->setFocus(Qt::OtherFocusReason);
}

}  // namespace toolkit
