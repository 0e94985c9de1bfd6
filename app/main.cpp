#include "app/main.h"

#include <QPointer>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "app/bargraph.h"
#include "app/comparison.h"
#include "app/history.h"
#include "app/notation.h"
#include "app/speech.h"
#include "app/ui.h"
#include "core/calculations.h"
#include "core/compare.h"
#include "core/text.h"
#include "toolkit/accessible.h"
#include "toolkit/app.h"
#include "toolkit/clipboard.h"
#include "toolkit/containers.h"
#include "toolkit/list.h"
#include "toolkit/sheet.h"

namespace kestrune {

namespace {

// Keys add at the end of the text whatever the cursor's place; SetText
// leaves the cursor where it was.
void appendToEntry(customEntry* entry, std::string_view fragment) {
  std::string text = entry->Text();
  text += fragment;
  entry->SetText(text);
}

// Removes the last character. Keypad text is all single bytes, so this is
// the last byte there; for a character typed from the keyboard it takes
// all of its bytes, since a lone leading byte would come back from the
// entry as a replacement character that no backspace could ever remove.
void backspace(customEntry* entry) {
  std::string text = entry->Text();
  if (text.empty()) return;
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
    text.pop_back();
  }
  if (!text.empty()) text.pop_back();
  entry->SetText(text);
}

// Opens the statistics of the entry's expression; false, with nothing
// opened, when the entry is blank. A failure is said, as a failed roll's
// is, and kept for the notation sheet.
bool analyse(customEntry* entry, const std::shared_ptr<std::string>& failure) {
  const std::string text = entry->Text();
  const std::string_view expression = trimSpace(text);
  if (expression.empty()) return false;
  if (failure) failure->clear();
  // A long analysis fails after counting, by when the main window may have
  // been closed.
  auto failed = [entry = QPointer<customEntry>(entry), failure](const std::string& message) {
    const std::string said = "Cannot analyse: " + message;
    if (failure) *failure = said;
    if (entry != nullptr) toolkit::Notify(entry, said);
  };
  if (isSeveral(expression)) {
    ShowComparisonWindow(expression, failed);
  } else {
    ShowStatisticsWindow(expression, failed);
  }
  return true;
}

void showStatistics(customEntry* entry, const std::function<void()>& roll,
                    const std::shared_ptr<std::string>& failure) {
  // The roll runs whether or not the analysis could be shown.
  if (analyse(entry, failure)) roll();
}

// Where Up and Down in the entry stand among the history's expressions:
// -1 is the text that was being typed when the walk began.
struct ExpressionWalk {
  std::int64_t position = -1;
  std::string draft;
  std::string shown;
  std::size_t historySize = 0;
};

// `step` 1 goes one expression back in time, -1 one forward. Expressions
// equal to the text the entry holds are passed over, so that Up after a
// roll shows the roll before it.
void walkHistory(ExpressionWalk& walk, customEntry* entry, const CalculationHistory& calculations,
                 int step) {
  const std::string text = entry->Text();
  // A roll put a record on top: the walk starts afresh from the entry.
  if (calculations.size() != walk.historySize) walk.position = -1;
  // Standing on the draft, what the entry holds is the draft, edited or
  // not; an edited expression of the history is left behind and the draft
  // kept for Down to bring back.
  if (walk.position < 0) {
    walk.draft = text;
    walk.historySize = calculations.size();
  }
  std::int64_t position = walk.position;
  std::string next;
  do {
    position += step;
    if (position < -1 || position >= std::ssize(calculations)) return;
    next = position < 0 ? walk.draft : calculations[static_cast<std::size_t>(position)]->equation;
  } while (position >= 0 && next == text);
  walk.position = position;
  walk.shown = next;
  entry->SetText(next);
  entry->end(false);
}

// What assistive technology reads for a key, and the tooltip of a key whose
// label does not say it all.
customButton2* described(customButton2* key, std::string_view name, std::string_view toolTip = {}) {
  toolkit::SetAccessible(key, QAccessible::Button, name);
  if (!toolTip.empty()) {
    key->setToolTip(QString::fromUtf8(toolTip.data(), static_cast<qsizetype>(toolTip.size())));
  }
  return key;
}

std::function<void()> appendAction(customEntry* entry, std::string fragment) {
  return [entry, fragment = std::move(fragment)] { appendToEntry(entry, fragment); };
}

}  // namespace

std::function<void()> makeRoll(customEntry* diceInputEntry,
                               std::shared_ptr<CalculationHistory> calculations,
                               toolkit::List* historyList) {
  return makeRoll(diceInputEntry, std::move(calculations), historyList, nullptr);
}

std::function<void()> makeRoll(customEntry* diceInputEntry,
                               std::shared_ptr<CalculationHistory> calculations,
                               toolkit::List* historyList, std::shared_ptr<std::string> failure) {
  return [diceInputEntry, calculations = std::move(calculations), historyList,
          failure = std::move(failure)] {
    const std::string text = diceInputEntry->Text();
    const std::string_view diceInput = trimSpace(text);
    if (diceInput.empty()) return;
    // Several expressions roll together or not at all. Nothing changes on
    // screen when they do not; a screen reader hears why, and the notation
    // sheet shows it.
    auto fail = [&](const Error& error) {
      const std::string said = "Cannot roll: " + error.message;
      if (failure) *failure = said;
      toolkit::Notify(diceInputEntry, said);
    };
    auto expressions = splitExpressions(diceInput, maxRolledTogether);
    if (!expressions) {
      fail(expressions.error());
      return;
    }
    std::vector<std::shared_ptr<calculation>> records;
    for (const std::string_view expression : *expressions) {
      std::expected<DiceRoll, Error> rolled = CalculateDice(expression);
      if (!rolled) {
        fail(rolled.error());
        return;
      }
      auto record = std::make_shared<calculation>();
      record->equation = std::string(expression);
      record->diceRolls = std::move(rolled->diceRolls);
      record->result = "= " + formatResult(rolled->result);
      records.push_back(std::move(record));
    }
    if (failure) failure->clear();
    std::string spoken = "Rolled ";
    for (std::size_t i = 0; i < records.size(); ++i)
      spoken += (i == 0 ? "" : ". ") + spokenCalculation(*records[i]);
    // The first written ends on top.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      (*record)->id = static_cast<std::int64_t>(calculations->size()) + 1;
      calculations->push_front(std::move(*record));
    }
    // The marked row stays on the record it marked.
    historyList->Inserted(0, static_cast<std::int64_t>(records.size()));
    // The new row shows at the top, however far the list was scrolled, and
    // a screen reader reads it out.
    historyList->ScrollToTop();
    toolkit::Notify(diceInputEntry, spoken);
  };
}

customButton2* createCalcButton(const std::string& label, customEntry* entry) {
  return newCustomButton2(label, appendAction(entry, label));
}

toolkit::Container* buildKeypad(customEntry* entry, std::function<void()> roll) {
  return buildKeypad(entry, std::move(roll), nullptr);
}

toolkit::Container* buildKeypad(customEntry* entry, std::function<void()> roll,
                                std::shared_ptr<std::string> failure) {
  customButton2* rollKey = described(newCustomButton2WithImportance("ROLL", HighImportance, roll),
                                     "Roll", "Roll (Enter)");
  // U+1F4CA, the bar chart symbol.
  customButton2* statisticsKey = described(
      newCustomButton2("\xF0\x9F\x93\x8A",
                       [entry, roll, failure] { showStatistics(entry, roll, failure); }),
      "Statistics",
      "Statistics: open the distribution and roll\nCtrl+Enter in the entry: open it without "
      "rolling");
  const std::vector<customButton2*> keys = {
      described(createCalcButton("H", entry), "Keep highest", "Keep the highest die (2d20H)"),
      described(newCustomButton2("dX", appendAction(entry, "d")), "Die",
                "A die: type its sides after it"),
      createCalcButton("d4", entry),
      createCalcButton("d6", entry),
      createCalcButton("d8", entry),

      described(createCalcButton("L", entry), "Keep lowest", "Keep the lowest die (2d20L)"),
      createCalcButton("d10", entry),
      createCalcButton("d12", entry),
      createCalcButton("d20", entry),
      createCalcButton("d100", entry),

      createCalcButton("7", entry),
      createCalcButton("8", entry),
      createCalcButton("9", entry),
      described(createCalcButton("*", entry), "Times"),
      described(newCustomButton2("BKSP", [entry] { backspace(entry); }), "Backspace",
                "Remove the last character"),

      createCalcButton("4", entry),
      createCalcButton("5", entry),
      createCalcButton("6", entry),
      described(createCalcButton("/", entry), "Divided by"),
      described(newCustomButton2("C", [entry] { entry->SetText(""); }), "Clear",
                "Clear the expression"),

      createCalcButton("1", entry),
      createCalcButton("2", entry),
      createCalcButton("3", entry),
      described(createCalcButton("+", entry), "Plus"),
      statisticsKey,

      described(createCalcButton(".", entry), "Point"),
      createCalcButton("0", entry),
      described(createCalcButton("^", entry), "Power"),
      described(createCalcButton("-", entry), "Minus"),
      rollKey,
  };

  // Sized for seven rows although six are used, which leaves a free band
  // under the keys.
  auto* buttonsContainer = new toolkit::Container(newAspectRatioLayout(1.5f, 7, 5), {});
  for (QWidget* key : keys)
    buttonsContainer->Add(key);
  toolkit::SetAccessible(buttonsContainer, QAccessible::Grouping, "Keypad");
  // A key pressed from the keyboard says what the entry holds now; ROLL
  // and the statistics say what they did.
  makeKeysOneTabStop(keys, 5, [entry, rollKey, statisticsKey](customButton2* key) {
    if (key == rollKey || key == statisticsKey) return;
    const std::string text = entry->Text();
    toolkit::Notify(entry, text.empty() ? "The entry is empty" : "In the entry: " + text);
  });
  return buttonsContainer;
}

mainWindow showMainWindow(toolkit::App& myApp) {
  mainWindow w;
  w.myWindow = myApp.NewWindow("Kestrune");
  w.calculations = std::make_shared<CalculationHistory>();
  w.lastFailure = std::make_shared<std::string>();

  const float textSize = myApp.GetSettings().GetTheme().size(toolkit::SizeNameText);
  customEntry* diceInputEntry = newCustomEntry(2 * textSize);
  diceInputEntry->SetPlaceHolder("e.g., 2d20H, 3d6+5");
  w.diceInputEntry = diceInputEntry;

  std::shared_ptr<CalculationHistory> calculations = w.calculations;
  w.historyList = new toolkit::List(
      [calculations] { return static_cast<std::int64_t>(calculations->size()); },
      [diceInputEntry, failure = w.lastFailure]() -> QWidget* {
        historyItem* row = newHistoryItemWithCallback(
            std::make_shared<const calculation>(), [diceInputEntry](const std::string& equation) {
              diceInputEntry->SetText(equation);
              // The list keeps the keyboard; what it put in the entry is said.
              toolkit::Notify(diceInputEntry, "In the entry: " + equation);
            });
        // The row's menu does what a tap and then Enter, or Ctrl+Enter, do.
        row->onRollAgain = [diceInputEntry](const std::string& equation) {
          diceInputEntry->SetText(equation);
          if (diceInputEntry->OnSubmitted) diceInputEntry->OnSubmitted(equation);
        };
        row->onStatistics = [diceInputEntry, failure](const std::string& equation) {
          diceInputEntry->SetText(equation);
          analyse(diceInputEntry, failure);
        };
        return row;
      },
      [calculations](std::int64_t position, QWidget* row) {
        auto* item = dynamic_cast<historyItem*>(row);
        if (item == nullptr || position < 0 ||
            position >= static_cast<std::int64_t>(calculations->size())) {
          return;
        }
        item->SetCalculation((*calculations)[static_cast<std::size_t>(position)]);
      });

  w.roll = makeRoll(diceInputEntry, calculations, w.historyList, w.lastFailure);
  // The roll reads the entry itself.
  diceInputEntry->OnSubmitted = [roll = w.roll](const std::string&) { roll(); };
  // Ctrl+Enter analyses without rolling.
  diceInputEntry->OnControlSubmitted = [diceInputEntry,
                                        failure = w.lastFailure](const std::string&) {
    analyse(diceInputEntry, failure);
  };
  auto walk = std::make_shared<ExpressionWalk>();
  diceInputEntry->OnUp = [walk, diceInputEntry, calculations] {
    walkHistory(*walk, diceInputEntry, *calculations, 1);
  };
  diceInputEntry->OnDown = [walk, diceInputEntry, calculations] {
    walkHistory(*walk, diceInputEntry, *calculations, -1);
  };

  w.buttonsContainer = buildKeypad(diceInputEntry, w.roll, w.lastFailure);
  w.topContent = toolkit::newBorder(diceInputEntry, nullptr, nullptr, nullptr, w.historyList);
  w.split = new toolkit::VSplit(w.topContent, w.buttonsContainer);
  w.split->SetOffset(0.5);

  w.myWindow->SetContent(w.split);
  w.historyList->setAccessibleName(QStringLiteral("History"));
  w.historyList->SetItemText([calculations](std::int64_t position) {
    if (position < 0 || position >= std::ssize(*calculations)) return std::string();
    return spokenCalculation(*(*calculations)[static_cast<std::size_t>(position)]);
  });
  // Typing in the list goes on in the entry.
  w.historyList->SetTypingTarget(diceInputEntry);
  w.historyList->SetOnCopy([calculations](std::int64_t position) {
    if (position < 0 || position >= std::ssize(*calculations)) return;
    toolkit::CopyText(rowText(*(*calculations)[static_cast<std::size_t>(position)]));
  });
  // Entry, history, keypad: the order they read in, the keypad one stop.
  QWidget::setTabOrder(diceInputEntry, w.historyList);
  if (!w.buttonsContainer->Objects().empty())
    QWidget::setTabOrder(w.historyList, w.buttonsContainer->Objects().front());
  w.myWindow->AddShortcut("F1", [window = w.myWindow, failure = w.lastFailure] {
    toolkit::ShowTextSheet(window, "Dice notation", notationText(*failure));
  });
  // The list comes before the entry in the window's focus chain and would
  // otherwise take the keyboard when the window opens.
  diceInputEntry->setFocus();
  w.myWindow->Resize({400, 600});
  w.myWindow->Show();
  return w;
}

int runKestrune() {
  toolkit::App myApp;
  myApp.SetIcon(":/icons/kestrune.png");
  myApp.SetDesktopFileName("io.github.kestrune.Kestrune");
  showMainWindow(myApp);
  return myApp.Run();
}

}  // namespace kestrune
