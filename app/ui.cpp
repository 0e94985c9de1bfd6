/*
 * Supplies the label, the keypad button, the text entry and the fixed-ratio grid of the window,
 * and lets a grid of buttons be worked from the keyboard. A widget holds plain fields such as Text
 * and Color; its renderer copies them into toolkit drawing objects on Refresh and fits those
 * objects to the given size on Layout. A changed field therefore shows only after a refresh.
 * Colours are looked up in the current theme at that moment, not stored. Keyboard handling stays
 * outside the buttons, in an event filter that moves focus between them and turns Space or Enter
 * into a tap.
 */
#include "app/ui.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/theme.h"

namespace kestrune {

// The list shares the member text, not the parameter, which has been moved from by then. Members
// are initialised in the order the class declares them, so text has to be declared before objects.
customLabelRenderer::customLabelRenderer(std::shared_ptr<toolkit::Text> t, customLabel* l)
    : text(std::move(t)), label(l), objects{text} {}

// Measures with a copy of `look`, so the caller's text object keeps its words while candidates are
// tried. Text that already fits comes back unchanged.
std::string elidedText(const std::string& text, const toolkit::Text& look, float width) {
  toolkit::Text probe = look;
  probe.text = text;
  if (probe.MinSize().Width <= width) return text;
  // The longest start, cut between characters, that fits with the ellipsis.
  auto fits = [&](std::size_t length) {
    probe.text = text.substr(0, length) + "\u2026";
    return probe.MinSize().Width <= width;
  };
  // Binary search over byte lengths: `low` is a length already accepted, or 0, and `high` the
  // largest still in question. With six one-byte letters the first try is 3; if that fits, the
  // next is 5, and if 5 is too wide, `high` becomes 4 and 4 is tried.
  std::size_t low = 0;
  std::size_t high = text.size();
  while (low < high) {
    // Rounding up keeps `middle` above `low`, so accepting it makes progress. With `low` 3 and
    // `high` 4 it gives 4, where rounding down would give 3 again without end.
    std::size_t middle = low + (high - low + 1) / 2;
    // UTF-8 continuation bytes have the top bits 10. Stepping back over them puts the cut at the
    // start of a character, so that no character is split.
    while (middle > low && (static_cast<unsigned char>(text[middle]) & 0xC0) == 0x80)
      --middle;
    if (middle == low) break;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  while (low > 0 && (static_cast<unsigned char>(text[low]) & 0xC0) == 0x80)
    --low;
  // When not even one character fits, `low` is 0 and the ellipsis stands alone, even if it is
  // itself wider than `width`.
  return text.substr(0, low) + "\u2026";
}

// Starts again from the label's full text, so that a label made wider regains the words an earlier
// cut removed. Without a width yet there is nothing to fit to, and the full text stays.
void customLabelRenderer::elide() {
  text->text = label->Text;
  if (label->Elide && text->size.Width > 0)
    text->text = elidedText(label->Text, *text, text->size.Width);
}

void customLabelRenderer::Layout(toolkit::Size size) {
  // Resized first, because elide() reads the width from the text object.
  text->Resize(size);
  if (label->Elide) elide();
}

toolkit::Size customLabelRenderer::MinSize() {
  if (!label->Elide) return text->MinSize();
  // Measured on a separate text object, since the drawn one may hold a shortened string. Otherwise
  // the minimum would shrink with each cut and the label would have no claim to its full width.
  whole_.text = label->Text;
  whole_.textSize = text->textSize;
  whole_.style = text->style;
  return whole_.MinSize();
}

void customLabelRenderer::Refresh() {
  text->textSize = label->TextSize;
  text->alignment = label->Alignment;
  text->style = label->TextStyle;
  text->color = label->Color;
  // Comes after the size and style are set, as the cut is measured with them.
  elide();
  // The accessible name is the full text, even when the label shows a shortened one.
  toolkit::SetAccessible(label, QAccessible::StaticText, label->Text);
}

customLabel::customLabel() {
  toolkit::SetAccessible(this, QAccessible::StaticText, "");
}

std::unique_ptr<toolkit::WidgetRenderer> customLabel::CreateRenderer() {
  auto renderer = std::make_unique<customLabelRenderer>(std::make_shared<toolkit::Text>(), this);
  // The text starts out with the label's fields, just as a refresh sets them.
  renderer->Refresh();
  return renderer;
}

customLabel* newCustomLabel(std::string text, float size, toolkit::TextStyle style,
                            toolkit::TextAlign align, toolkit::Color textColor) {
  auto* label = new customLabel;
  label->Text = std::move(text);
  label->TextSize = size;
  label->TextStyle = style;
  label->Alignment = align;
  label->Color = textColor;
  return label;
}

std::unique_ptr<toolkit::WidgetRenderer> customButton2::CreateRenderer() {
  auto t = std::make_shared<toolkit::Text>(Text, textColor());
  // A starting size only: Layout replaces it with one taken from the key's dimensions.
  t->textSize = toolkit::App::Current()->GetSettings().GetTheme().size(toolkit::SizeNameText);
  t->alignment = toolkit::TextAlign::center;
  auto bg = std::make_shared<toolkit::Rectangle>(backgroundColor());
  // The widget's whole area takes the colour too: at a fractional scale the
  // rectangle's edges may round a device pixel short of the widget's, which
  // would show a hairline of the window between neighbouring keys.
  SetFill(bg->fillColor);
  return std::make_unique<customButton2Renderer>(std::move(t), std::move(bg), this);
}

void customButton2::Tapped(const toolkit::PointEvent&) {
  if (OnTapped) OnTapped();
}

// A keypad key has no context menu and no hover look.
void customButton2::TappedSecondary(const toolkit::PointEvent&) {}
void customButton2::MouseIn(const toolkit::PointEvent&) {}
void customButton2::MouseMoved(const toolkit::PointEvent&) {}
void customButton2::MouseOut() {}

void customButton2::paintEvent(QPaintEvent* event) {
  toolkit::BaseWidget::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  // Inside the key's edges, so that the cell next to it never covers it.
  const QRect inner = rect().adjusted(2, 2, -2, -2);
  painter.setPen(QPen(toolkit::toQColor(textColor()), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(inner).adjusted(1, 1, -1, -1));
}

toolkit::Color customButton2::backgroundColor() const {
  const toolkit::Settings& settings = toolkit::App::Current()->GetSettings();
  const std::string_view name =
      Importance == HighImportance ? toolkit::ColorNamePrimary : toolkit::ColorNameButton;
  return settings.GetTheme().color(name, settings.ThemeVariant());
}

toolkit::Color customButton2::textColor() const {
  if (Importance == HighImportance) return toolkit::White;
  const toolkit::Settings& settings = toolkit::App::Current()->GetSettings();
  return settings.GetTheme().color(toolkit::ColorNameForeground, settings.ThemeVariant());
}

customButton2Renderer::customButton2Renderer(std::shared_ptr<toolkit::Text> t,
                                             std::shared_ptr<toolkit::Rectangle> bg,
                                             customButton2* b)
    : text(std::move(t)), background(std::move(bg)), button(b), objects{background, text} {}

void customButton2Renderer::Layout(toolkit::Size size) {
  background->Resize(size);
  text->Resize(size);
  // The label follows the key's height, unless the key is so narrow that
  // its width has to limit it.
  const float fromHeight = 0.4f * size.Height;
  text->textSize = fromHeight > size.Width ? 0.4f * size.Width : fromHeight;
}

toolkit::Size customButton2Renderer::MinSize() {
  return text->MinSize();
}

// The text size is left as the last layout set it.
void customButton2Renderer::Refresh() {
  text->text = button->Text;
  text->color = button->textColor();
  background->fillColor = button->backgroundColor();
  button->SetFill(background->fillColor);
}

customButton2* newCustomButton2(std::string label, std::function<void()> onTap) {
  return newCustomButton2WithImportance(std::move(label), MediumImportance, std::move(onTap));
}

customButton2* newCustomButton2WithImportance(std::string label, Importance importance,
                                              std::function<void()> onTap) {
  auto* button = new customButton2;
  button->Text = std::move(label);
  button->Importance = importance;
  button->OnTapped = std::move(onTap);
  // Named by its label; a key whose label does not say what it does is
  // named anew by whoever makes it.
  toolkit::SetAccessible(button, QAccessible::Button, button->Text);
  return button;
}

customEntry::customEntry(float size, QWidget* parent) : toolkit::Entry(parent), TextSize(size) {
  setFont(toolkit::fontFor(TextSize, toolkit::TextStyle{}));
  // At twice the body size the text would otherwise touch the frame.
  const int padding = static_cast<int>(toolkit::themeSize(toolkit::SizeNamePadding));
  setTextMargins(padding, 0, padding, 0);
  setAccessibleName(QStringLiteral("Expression"));
}

customEntry* newCustomEntry(float size) {
  return new customEntry(size);
}

// Fills the grid row by row in the order of `objects`, with cells whose width is `aspectRatio`
// times their height. Both `cols` and `rows` must be at least 1, as they are divisors here.
void aspectRatioLayout::Layout(const std::vector<QWidget*>& objects, toolkit::Size size) {
  const float colCount = static_cast<float>(cols);
  const float rowCount = static_cast<float>(rows);

  const float cellWidthBasedOnWidth = size.Width / colCount;
  const float cellHeightFromWidth = cellWidthBasedOnWidth / aspectRatio;
  const float cellHeightBasedOnHeight = size.Height / rowCount;
  const float cellWidthFromHeight = cellHeightBasedOnHeight * aspectRatio;

  // The cells take the whole width unless their rows would then overflow
  // the height; the width test catches a division that rounded up.
  toolkit::Size cell{cellWidthFromHeight, cellHeightBasedOnHeight};
  // With 4 columns, 5 rows and ratio 1, an area of 400 by 600 gives cells of 100 by 100. At 400 by
  // 300 those rows would need 500, so the cells become 60 by 60 and 160 of the width stays empty.
  if (colCount * cellWidthBasedOnWidth <= size.Width &&
      rowCount * cellHeightFromWidth <= size.Height) {
    cell = {cellWidthBasedOnWidth, cellHeightFromWidth};
  }

  toolkit::Position cursor;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    toolkit::resize(objects[i], cell);
    toolkit::move(objects[i], cursor);
    if ((i + 1) % static_cast<std::size_t>(cols) == 0) {
      cursor.X = 0;
      cursor.Y += cell.Height;
    } else {
      cursor.X += cell.Width;
    }
  }
}

// Does not ask the objects, so cells can become smaller than the minimum sizes of the widgets in
// them.
toolkit::Size aspectRatioLayout::MinSize(const std::vector<QWidget*>&) {
  return {10, 10};
}

std::unique_ptr<aspectRatioLayout> newAspectRatioLayout(float aspectRatio, int rows, int cols) {
  return std::make_unique<aspectRatioLayout>(aspectRatio, rows, cols);
}

}  // namespace kestrune

namespace kestrune {

namespace {

// Keeps one key of a grid in the Tab order and handles key presses for them all. The first key is
// its QObject parent and so deletes it. The pointers in `keys_` are not owned, so the keys must
// stay alive as long as the grid is in use.
class KeyGrid final : public QObject {
 public:
  KeyGrid(std::vector<customButton2*> keys, int cols, std::function<void(customButton2*)> pressed)
      : QObject(keys.front()), keys_(std::move(keys)), cols_(cols), pressed_(std::move(pressed)) {
    for (customButton2* key : keys_) {
      key->setFocusPolicy(Qt::NoFocus);
      key->installEventFilter(this);
    }
    // TabFocus, unlike StrongFocus, does not let a mouse click take the focus.
    keys_.front()->setFocusPolicy(Qt::TabFocus);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto found = std::find(keys_.begin(), keys_.end(), watched);
    if (found == keys_.end()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys on the numeric pad carry KeypadModifier, so it is ignored here. Any other modifier
    // leaves the event to the key, which keeps shortcuts such as Ctrl+Left out of the grid.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const auto at = static_cast<int>(found - keys_.begin());
    const int last = static_cast<int>(keys_.size()) - 1;
    switch (key->key()) {
      case Qt::Key_Left:
        // Left and Right follow the list, not the row: with 4 columns, Left from index 4 goes to
        // 3, the end of the row above.
        moveTo(std::max(at - 1, 0));
        return true;
      case Qt::Key_Right:
        moveTo(std::min(at + 1, last));
        return true;
      case Qt::Key_Up:
        moveTo(at - cols_ >= 0 ? at - cols_ : at);
        return true;
      case Qt::Key_Down:
        // A move past the grid stays put. With 20 keys in 4 columns, Down from 13 goes to 17, but
        // from 17 it would be 21, beyond the last index 19.
        moveTo(at + cols_ <= last ? at + cols_ : at);
        return true;
      case Qt::Key_Home:
        moveTo(0);
        return true;
      case Qt::Key_End:
        moveTo(last);
        return true;
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        customButton2* pressedKey = *found;
        toolkit::tapAtCentre(pressedKey);
        // Called after the tap, and only for keyboard presses, so mouse taps do not reach this
        // callback.
        if (pressed_) pressed_(pressedKey);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Only the key moved to is a Tab stop, so that Tab leaves the grid.
  void moveTo(int index) {
    // There is no range check here; the callers keep `index` between 0 and the last key.
    customButton2* next = keys_[static_cast<std::size_t>(index)];
    for (customButton2* key : keys_)
      if (key != next) key->setFocusPolicy(Qt::NoFocus);
    next->setFocusPolicy(Qt::TabFocus);
    next->setFocus(Qt::OtherFocusReason);
  }

  std::vector<customButton2*> keys_;
  int cols_;
  std::function<void(customButton2*)> pressed_;
};

}  // namespace

void makeKeysOneTabStop(const std::vector<customButton2*>& keys, int cols,
                        std::function<void(customButton2*)> pressed) {
  // The KeyGrid constructor reads the first key, so an empty list must stop here.
  if (keys.empty() || cols < 1) return;
  new KeyGrid(keys, cols, std::move(pressed));
}

}  // namespace kestrune
