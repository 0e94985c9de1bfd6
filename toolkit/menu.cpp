#include "menu.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>
#include <cmath>

namespace toolkit {

void ShowContextMenu(QWidget* widget, Position at, const std::vector<MenuItem>& items) {
  auto* menu = new QMenu(widget);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Drawn in the colours of the window's theme, which Qt gives no popup.
  menu->setAttribute(Qt::WA_WindowPropagation);
  QActionGroup* group = nullptr;
  for (const MenuItem& item : items) {
    if (!item.exclusive) group = nullptr;
    if (item.label.empty()) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.label));
    // Shown in the menu's column of keys, and given to assistive technology
    // as the item's shortcut rather than as part of its name. The widget
    // handles the key itself, so the menu's copy works only while it is open.
    if (!item.key.empty()) {
      action->setShortcut(QKeySequence(QString::fromStdString(item.key)));
      action->setShortcutContext(Qt::WidgetShortcut);
    }
    action->setCheckable(item.checkable || item.exclusive);
    action->setChecked(item.checked);
    if (item.exclusive) {
      if (group == nullptr) group = new QActionGroup(menu);
      group->addAction(action);
    }
    if (item.action) {
      // Queued, so that the action may close the window that owns the menu.
      QObject::connect(
          action, &QAction::triggered, widget, [run = item.action] { run(); },
          Qt::QueuedConnection);
    }
  }
  const QPoint point(static_cast<int>(std::lround(at.X)), static_cast<int>(std::lround(at.Y)));
  menu->popup(widget->mapToGlobal(point));
}

}  // namespace toolkit
