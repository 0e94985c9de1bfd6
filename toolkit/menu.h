#pragma once

// Context menus: a list of items popped up at a point of a widget.

#include <functional>
#include <string>
#include <vector>

#include "toolkit/canvas.h"

namespace toolkit {

struct MenuItem {
  std::string label{};  // empty: a separator line
  std::string key{};    // the key that does the same, shown beside the label
  bool checkable = false;
  bool checked = false;
  bool exclusive = false;  // neighbouring exclusive items are one choice, shown as radio buttons
  std::function<void()> action{};
};

// Pops up `items` with their top-left at `at` within `widget` and returns
// at once; a chosen item's action runs after the menu has closed.
void ShowContextMenu(QWidget* widget, Position at, const std::vector<MenuItem>& items);

}  // namespace toolkit
