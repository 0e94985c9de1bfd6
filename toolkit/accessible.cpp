#include "accessible.h"

#include <QAccessibleWidget>
#include <QVariant>

#include "widget.h"

namespace toolkit {
namespace {

const char* const roleProperty = "toolkitAccessibleRole";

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

void Announce(QWidget* widget) {
  QAccessibleEvent event(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace toolkit
