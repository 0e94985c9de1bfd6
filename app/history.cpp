/*
 * Shows one roll as a row and turns taps on it into callbacks and a menu. The row holds a shared
 * pointer to its record; the renderer builds three labels once and copies the record's texts into
 * them at each refresh. Binding another record therefore swaps the pointer and redraws, so a list
 * can use one row for many rolls. Layout and refresh both end by comparing label widths with the
 * text, which sets or clears the tooltip.
 */
#include "app/history.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/speech.h"
#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/clipboard.h"
#include "toolkit/menu.h"
#include "toolkit/theme.h"

namespace kestrune {

namespace {

struct ThemeLook {
  float textSize;
  toolkit::Color foreground;
};

// A null record and the blank one a new list row starts with both read as nothing.
std::string readOut(const calculation* c) {
  if (c == nullptr || c->equation.empty()) return {};
  return spokenCalculation(*c);
}

// Looked up afresh at each call, so the answer follows a change of theme or variant.
ThemeLook currentLook() {
  const toolkit::Settings& settings = toolkit::App::Current()->GetSettings();
  return {settings.GetTheme().size(toolkit::SizeNameText),
          settings.GetTheme().color(toolkit::ColorNameForeground, settings.ThemeVariant())};
}

}  // namespace

historyItem::historyItem(std::shared_ptr<const calculation> c,
                         std::function<void(const std::string&)> onTappedFn)
    : calc(std::move(c)), onTapped(std::move(onTappedFn)) {
  // Reads the member, since the parameter was moved from and is null by now.
  toolkit::SetAccessible(this, QAccessible::ListItem, readOut(calc.get()));
}

std::unique_ptr<toolkit::WidgetRenderer> historyItem::CreateRenderer() {
  const ThemeLook look = currentLook();
  // With a theme text size of 14 the expression and result are 28 high and the dice 21.
  auto* equationLabel = newCustomLabel(calc ? calc->equation : std::string(), 2 * look.textSize,
                                       toolkit::TextStyle{.Bold = true},
                                       toolkit::TextAlign::leading, look.foreground);
  auto* diceRollsLabel = newCustomLabel(calc ? calc->diceRolls : std::string(),
                                        1.5f * look.textSize, toolkit::TextStyle{.Italic = true},
                                        toolkit::TextAlign::leading, look.foreground);
  // The result keeps its room; a line too long for the rest ends in "…".
  equationLabel->Elide = true;
  diceRollsLabel->Elide = true;
  auto* resultLabel =
      newCustomLabel(calc ? calc->result : std::string(), 2 * look.textSize, toolkit::TextStyle{},
                     toolkit::TextAlign::trailing, look.foreground);

  auto* column = toolkit::newVBox({equationLabel, diceRollsLabel});
  auto* container = toolkit::newBorder(nullptr, nullptr, column, resultLabel, nullptr);
  return std::make_unique<historyItemRenderer>(this, equationLabel, diceRollsLabel, resultLabel,
                                               container);
}

void historyItem::SetCalculation(std::shared_ptr<const calculation> c) {
  // The pointer changes first: both the redraw and the spoken name read the record through it.
  calc = std::move(c);
  Refresh();
  toolkit::SetAccessible(this, QAccessible::ListItem, readOut(calc.get()));
}

void historyItem::Tapped(const toolkit::PointEvent&) {
  if (onTapped && calc) onTapped(calc->equation);
}

void historyItem::TappedSecondary(const toolkit::PointEvent& event) {
  if (!calc || calc->equation.empty()) return;
  // The actions share ownership of this record, so they still act on the row as it was clicked if
  // the list binds it to another roll meanwhile.
  const std::shared_ptr<const calculation> c = calc;
  std::vector<toolkit::MenuItem> items = {
      {.label = "Copy row", .key = "Ctrl+C", .action = [c] { toolkit::CopyText(rowText(*c)); }},
      {.label = "Copy expression", .action = [c] { toolkit::CopyText(c->equation); }},
  };
  // The blank item parts copying from the rest, and is added only when something follows it.
  if (onRollAgain || onStatistics) items.push_back({});
  if (onRollAgain)
    items.push_back({.label = "Roll again", .action = [f = onRollAgain, c] { f(c->equation); }});
  if (onStatistics)
    items.push_back({.label = "Statistics", .action = [f = onStatistics, c] { f(c->equation); }});
  toolkit::ShowContextMenu(this, event.position, items);
}

void historyItem::ApplyTheme() {
  dynamic_cast<historyItemRenderer&>(Renderer()).ApplyTheme();
}

historyItemRenderer::historyItemRenderer(historyItem* i, customLabel* equation,
                                         customLabel* diceRolls, customLabel* result,
                                         toolkit::Container* c)
    : item(i),
      equationLabel(equation),
      diceRollsLabel(diceRolls),
      resultLabel(result),
      container(c),
      objects{c} {}

historyItemRenderer::~historyItemRenderer() {
  // If Qt deleted the container first, the pointer is null and this does nothing.
  delete container.data();
}

void historyItemRenderer::Layout(toolkit::Size size) {
  toolkit::resize(container, size);
  // Comes after the resize, as it measures the widths just given.
  showWholeRowWhereCut();
}

// The result keeps its room and the dice give way to it; a row whose
// dice, or expression, are cut shows the whole of them in its tooltip.
void historyItemRenderer::showWholeRowWhereCut() {
  bool cut = false;
  // Half a unit of slack absorbs rounding: a text needing 200 counts as whole at 199.6 but as cut
  // at 199.4.
  for (customLabel* label : {equationLabel, diceRollsLabel})
    cut = cut || label->GetSize().Width + 0.5f < label->MinSize().Width;
  QString tip;
  if (cut && item->calc) {
    tip = QString::fromStdString(item->calc->equation + "\n" + item->calc->diceRolls + "\n" +
                                 item->calc->result);
  }
  // An empty tip clears the one left by an earlier record or a narrower window.
  if (item->toolTip() != tip) item->setToolTip(tip);
}

// The list sizes every row from this, so a row is never less than 90 high.
toolkit::Size historyItemRenderer::MinSize() {
  toolkit::Size size = toolkit::minSizeOf(container);
  // A content height of 70 becomes 90, while 120 stays; the width is passed on unchanged.
  size.Height = std::max(size.Height, 90.0f);
  return size;
}

// Texts go in before the container lays out, and the tooltip is decided last, from the new widths.
void historyItemRenderer::Refresh() {
  equationLabel->Text = item->calc ? item->calc->equation : std::string();
  diceRollsLabel->Text = item->calc ? item->calc->diceRolls : std::string();
  resultLabel->Text = item->calc ? item->calc->result : std::string();
  // The container refreshes the labels in it before it lays them out again.
  container->Refresh();
  showWholeRowWhereCut();
}

void historyItemRenderer::ApplyTheme() {
  const toolkit::Color foreground = currentLook().foreground;
  for (customLabel* label : {equationLabel, diceRollsLabel, resultLabel}) {
    label->Color = foreground;
    // Colour alone changes no width, so the labels are redrawn singly, without a new layout or
    // tooltip check.
    label->Refresh();
  }
}

std::string rowText(const calculation& c) {
  // The result field carries the "= " that makeRoll stored with it.
  return c.equation + "\t" + c.diceRolls + "\t" + c.result;
}

historyItem* newHistoryItemWithCallback(std::shared_ptr<const calculation> c,
                                        std::function<void(const std::string&)> onTapped) {
  // No parent is given, so the caller must place the row in a widget that owns it, and may then
  // set the optional menu callbacks.
  return new historyItem(std::move(c), std::move(onTapped));
}

}  // namespace kestrune
