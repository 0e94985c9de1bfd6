#include "toolkit/menu.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <cmath>

namespace toolkit {
namespace {

const char* const ownItemProperty = "toolkitMenuItem";

// An item of our menus as assistive technology reads it: Qt's own says
// nothing of whether an item can be checked, and gives its key in a form
// that screen readers take for a mnemonic, which they do not read. Here an
// item that can be checked says so, and its key is its shortcut.
class MenuItemInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit MenuItemInterface(QAction* action) : action_(action) {}

  bool isValid() const override { return action_ != nullptr && menu() != nullptr; }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(menu());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return action_->text();
    if (t == QAccessible::Accelerator) return action_->shortcut().toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect inMenu = menu()->actionGeometry(action_);
    return QRect(menu()->mapToGlobal(inMenu.topLeft()), inMenu.size());
  }
  // Qt's menu finds its items by this role; any other would leave them
  // out of it.
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    state.disabled = !action_->isEnabled();
    state.invisible = !action_->isVisible();
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    const bool active = menu()->activeAction() == action_;
    state.focused = active;
    state.selected = active;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name != pressAction() || !isValid() || !action_->isEnabled()) return;
    QMenu* owner = menu();
    action_->trigger();
    owner->close();
  }
  // Mnemonic, path and shortcut, as screen readers parse a key binding.
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name != pressAction() || !isValid() || action_->shortcut().isEmpty()) return {};
    return {QStringLiteral(";;") + action_->shortcut().toString()};
  }

 private:
  QMenu* menu() const { return action_ ? qobject_cast<QMenu*>(action_->parent()) : nullptr; }

  QPointer<QAction> action_;
};

QAccessibleInterface* menuItemInterface(const QString& /*className*/, QObject* object) {
  auto* action = qobject_cast<QAction*>(object);
  if (action == nullptr || !action->property(ownItemProperty).toBool()) return nullptr;
  return new MenuItemInterface(action);
}

}  // namespace

void ShowContextMenu(QWidget* widget, Position at, const std::vector<MenuItem>& items) {
  static const bool installed = [] {
    QAccessible::installFactory(menuItemInterface);
    return true;
  }();
  (void)installed;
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
    action->setProperty(ownItemProperty, true);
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
