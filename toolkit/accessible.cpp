#include "accessible.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <algorithm>

#include "widget.h"

namespace toolkit {
namespace {

const char* const roleProperty = "toolkitAccessibleRole";
const char* const seeThroughProperty = "toolkitAccessibleSeeThrough";

bool seeThrough(const QWidget* widget) {
  return widget->property(seeThroughProperty).toBool();
}

// The shown child widgets of `widget`, with those of a see-through child in
// its place, in reading order: top to bottom, then left to right.
QList<QWidget*> presentedChildren(const QWidget* widget) {
  QList<QWidget*> children;
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr || child->isWindow() || child->isHidden()) continue;
    if (seeThrough(child)) {
      QList<QWidget*> inner = presentedChildren(child);
      std::stable_sort(inner.begin(), inner.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
      });
      children += inner;
    } else {
      children.append(child);
    }
  }
  return children;
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class AccessibleWidget final : public QAccessibleWidget {
 public:
  AccessibleWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (tappable() != nullptr) names.prepend(pressAction());
    return names;
  }

  QAccessibleInterface* parent() const override {
    QWidget* up = widget()->parentWidget();
    while (up != nullptr && seeThrough(up))
      up = up->parentWidget();
    if (up == nullptr || up == widget()->parentWidget()) return QAccessibleWidget::parent();
    return QAccessible::queryAccessibleInterface(up);
  }

  int childCount() const override { return static_cast<int>(presentedChildren(widget()).size()); }

  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> children = presentedChildren(widget());
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children[index]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return static_cast<int>(presentedChildren(widget()).indexOf(child->object()));
  }

  void doAction(const QString& name) override {
    if (name == pressAction() && tappable() != nullptr) {
      tapAtCentre(widget());
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  Tappable* tappable() const { return dynamic_cast<Tappable*>(widget()); }
};

QAccessibleInterface* declaredInterface(const QString& /*className*/, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  const QVariant role = object->property(roleProperty);
  if (!role.isValid()) return nullptr;
  return new AccessibleWidget(static_cast<QWidget*>(object),
                              static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void SetAccessible(QWidget* widget, QAccessible::Role role, std::string_view name,
                   std::string_view description) {
  static const bool installed = [] {
    QAccessible::installFactory(declaredInterface);
    return true;
  }();
  (void)installed;

  widget->setProperty(roleProperty, static_cast<int>(role));
  widget->setAccessibleName(fromUtf8(name));
  widget->setAccessibleDescription(fromUtf8(description));
  // Qt keeps the first interface it made for a widget; one made before the
  // role was known would go on presenting a plain client area.
  QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
  if (existing != nullptr && existing->role() != role) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
  }
}

void SetAccessibleSeeThrough(QWidget* widget) {
  widget->setProperty(seeThroughProperty, true);
}

void Announce(QWidget* widget) {
  QAccessibleEvent event(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace toolkit
