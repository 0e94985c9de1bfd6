#pragma once

// The program's entry point and its main window: the expression entry, the
// history list, the keypad and the roll action that ties them together.

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace toolkit {
class App;
class Container;
class List;
class VSplit;
class Window;
}  // namespace toolkit

namespace kestrune {

struct calculation;
class customButton2;
class customEntry;

// Past rolls, newest first. Only grows; its records are never changed.
using CalculationHistory = std::deque<std::shared_ptr<const calculation>>;

// The parts of a built main window. The window deletes its widgets when it
// is closed; `calculations` and `roll` live on with whoever holds them.
struct mainWindow {
  toolkit::Window* myWindow = nullptr;
  std::shared_ptr<CalculationHistory> calculations;
  customEntry* diceInputEntry = nullptr;
  toolkit::List* historyList = nullptr;
  toolkit::Container* topContent = nullptr;
  toolkit::VSplit* split = nullptr;
  toolkit::Container* buttonsContainer = nullptr;
  std::function<void()> roll;
  // Why the last roll or analysis failed, as it was said; empty after one
  // that did not.
  std::shared_ptr<std::string> lastFailure;
};

// Builds the main window of `myApp` with its entry, history and keypad,
// and shows it at its first size.
mainWindow showMainWindow(toolkit::App& myApp);

// Runs the whole program; returns when the last window has been closed.
int runKestrune();

// The roll action: rolls the entry's expression and puts the record on top
// of the history. Blank or rejected input changes nothing.
std::function<void()> makeRoll(customEntry* diceInputEntry,
                               std::shared_ptr<CalculationHistory> calculations,
                               toolkit::List* historyList);
// As above, and keeps why a roll failed in `failure`, which a roll that
// succeeds empties.
std::function<void()> makeRoll(customEntry* diceInputEntry,
                               std::shared_ptr<CalculationHistory> calculations,
                               toolkit::List* historyList, std::shared_ptr<std::string> failure);

// A key that appends its own label to the entry's text.
customButton2* createCalcButton(const std::string& label, customEntry* entry);

// The 30 keys in their fixed-aspect grid, ROLL last.
toolkit::Container* buildKeypad(customEntry* entry, std::function<void()> roll);
// As above, with the statistics key keeping why an analysis failed in
// `failure`.
toolkit::Container* buildKeypad(customEntry* entry, std::function<void()> roll,
                                std::shared_ptr<std::string> failure);

}  // namespace kestrune
