#pragma once

// One row of the roll history: the expression as typed, the expression with
// its dice written out, and the result.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui.h"
#include "toolkit/containers.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace kestrune {

// One past roll. Stored once and never changed; rows only refer to it.
struct calculation {
  std::int64_t id = 0;
  std::string equation;
  std::string diceRolls;
  std::string result;
};

// Assistive technology reads a row as a list item named by its expression,
// its dice and its result.
class historyItem final : public toolkit::BaseWidget,
                          public toolkit::Tappable,
                          public toolkit::Themed {
 public:
  historyItem(std::shared_ptr<const calculation> c,
              std::function<void(const std::string&)> onTappedFn);

  std::unique_ptr<toolkit::WidgetRenderer> CreateRenderer() override;

  // Binds the row to another record and redraws it.
  void SetCalculation(std::shared_ptr<const calculation> c);

  void Tapped(const toolkit::PointEvent& event) override;
  // Opens the row's menu there: Copy row, Copy expression, Roll again,
  // Statistics.
  void TappedSecondary(const toolkit::PointEvent& event) override;
  // Passes a change of theme or variant on to the renderer.
  void ApplyTheme() override;

  std::shared_ptr<const calculation> calc;
  std::function<void(const std::string&)> onTapped;
  // Run by the menu's Roll again and Statistics with the row's expression;
  // each item is left out while its callback is absent.
  std::function<void(const std::string&)> onRollAgain;
  std::function<void(const std::string&)> onStatistics;
};

class historyItemRenderer final : public toolkit::WidgetRenderer {
 public:
  historyItemRenderer(historyItem* i, customLabel* equation, customLabel* diceRolls,
                      customLabel* result, toolkit::Container* c);
  ~historyItemRenderer() override;

  void Destroy() override {}
  void Layout(toolkit::Size size) override;
  toolkit::Size MinSize() override;
  const std::vector<toolkit::DrawnObject>& Objects() override { return objects; }
  void Refresh() override;
  // The sizes stay those of the theme the row was built in; the labels
  // take the foreground colour of the theme and variant now in force, so
  // that rows made before a change of variant stay readable.
  void ApplyTheme();
  void showWholeRowWhereCut();

  historyItem* item;
  customLabel* equationLabel;
  customLabel* diceRollsLabel;
  customLabel* resultLabel;
  // Owned here; a guarded pointer since Qt may already have deleted it
  // along with the row.
  QPointer<toolkit::Container> container;
  std::vector<toolkit::DrawnObject> objects;
};

// The row as one line: expression, dice and result separated by tabs, as
// kestrune-dice writes a roll.
std::string rowText(const calculation& c);

historyItem* newHistoryItemWithCallback(std::shared_ptr<const calculation> c,
                                        std::function<void(const std::string&)> onTapped);

}  // namespace kestrune
