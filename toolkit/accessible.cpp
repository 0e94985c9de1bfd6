/*
 * Supplies Qt with accessible interfaces for toolkit widgets, configured by dynamic properties and
 * named child objects kept on each widget. SetAccessible and SetInterfaceMaker install the
 * factory, write a property and drop a cached interface that no longer fits; Qt then calls
 * declaredInterface, which builds one from the properties. AccessibleWidget presents a tree
 * without see-through widgets, in reading order. Notify and LastNotification share one label per
 * window, whose accessible name carries the message.
 */
#include "toolkit/accessible.h"

#include <QAccessibleWidget>
#include <QSplitterHandle>
#include <QVariant>
#include <algorithm>
#include <utility>

#include "toolkit/widget.h"

namespace toolkit {
namespace {

const char* const roleProperty = "toolkitAccessibleRole";
const char* const seeThroughProperty = "toolkitAccessibleSeeThrough";
const char* const makerProperty = "toolkitAccessibleMaker";
const char* const notificationName = "toolkitNotification";
const char* const describerName = "toolkitDescriber";

// A widget's maker, held in a property as a value of its own type.
struct HeldMaker {
  InterfaceMaker make = nullptr;
};

// An unset property reads as false, so a widget is presented unless it has been marked.
bool seeThrough(const QWidget* widget) {
  return widget->property(seeThroughProperty).toBool();
}

void collectChildren(const QWidget* widget, QList<QWidget*>& children) {
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Runs before the see-through test, so a hidden see-through child takes its whole subtree with
    // it. Child windows, such as dialogs, are left out as well.
    if (child == nullptr || child->isWindow() || child->isHidden()) continue;
    // A split's divider is dragged with the pointer and says nothing.
    if (qobject_cast<QSplitterHandle*>(child) != nullptr) continue;
    if (seeThrough(child)) {
      collectChildren(child, children);
    } else {
      children.append(child);
    }
  }
}

// The shown child widgets of `widget`, with those of a see-through child in
// its place, in reading order: top to bottom, then left to right. The order
// Qt keeps is the order the widgets were made in, which puts a window's
// keypad before its entry.
QList<QWidget*> presentedChildren(const QWidget* widget) {
  QList<QWidget*> children;
  collectChildren(widget, children);
  // Children lifted out of a see-through widget have positions relative to different parents, so
  // mapTo brings them into one coordinate system first. Stable sorting keeps creation order for
  // equal positions.
  std::stable_sort(children.begin(), children.end(), [widget](QWidget* a, QWidget* b) {
    const QPoint pa = a->mapTo(widget, QPoint(0, 0));
    const QPoint pb = b->mapTo(widget, QPoint(0, 0));
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return children;
}

QString fromUtf8(std::string_view text) {
  // A string_view need not end in a null byte, so the length is passed along.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Being a child QObject ties its lifetime to the widget and lets it be found by name.
class Describer final : public QObject {
 public:
  Describer(QObject* owner, std::function<std::string()> describe)
      : QObject(owner), describe_(std::move(describe)) {
    setObjectName(QLatin1String(describerName));
  }
  std::string operator()() const { return describe_(); }

 private:
  std::function<std::string()> describe_;
};

class AccessibleWidget final : public QAccessibleWidget {
 public:
  AccessibleWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) {
      // The function runs at each query, so the description is current; without a describer the
      // base class answers.
      if (const auto* describer = dynamic_cast<const Describer*>(widget()->findChild<QObject*>(
              QLatin1String(describerName), Qt::FindDirectChildrenOnly))) {
        return fromUtf8((*describer)());
      }
    }
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (tappable() != nullptr) names.prepend(pressAction());
    return names;
  }

  QAccessibleInterface* parent() const override {
    QWidget* up = widget()->parentWidget();
    // Must mirror child(): a widget lifted out of a see-through parent has to name the ancestor
    // that lists it, or walking up and down the tree would disagree.
    while (up != nullptr && seeThrough(up))
      up = up->parentWidget();
    if (up == nullptr || up == widget()->parentWidget()) return QAccessibleWidget::parent();
    return QAccessible::queryAccessibleInterface(up);
  }

  int childCount() const override { return static_cast<int>(presentedChildren(widget()).size()); }

  QAccessibleInterface* child(int index) const override {
    // The list is rebuilt on each call, so an index holds only until a child moves, hides or is
    // removed.
    const QList<QWidget*> children = presentedChildren(widget());
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children[index]);
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    // A widget that is not presented gives -1, which is what indexOf returns when it finds
    // nothing.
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
  // A cross-cast: it succeeds only if the widget's class also derives from Tappable, and gives
  // null otherwise.
  Tappable* tappable() const { return dynamic_cast<Tappable*>(widget()); }
};

QAccessibleInterface* declaredInterface(const QString& /*className*/, QObject* object) {
  // Null leaves the object to Qt's other factories, so undeclared widgets keep their standard
  // interface. Further down, a maker takes precedence over a role.
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  const QVariant maker = object->property(makerProperty);
  if (maker.isValid()) {
    return maker.value<HeldMaker>().make(static_cast<QWidget*>(object));
  }
  const QVariant role = object->property(roleProperty);
  if (!role.isValid()) return nullptr;
  return new AccessibleWidget(static_cast<QWidget*>(object),
                              static_cast<QAccessible::Role>(role.toInt()));
}

void installFactory() {
  // The static initialiser runs once, however many widgets are declared.
  static const bool installed = [] {
    QAccessible::installFactory(declaredInterface);
    return true;
  }();
  (void)installed;
}

// Drops an interface Qt made before the widget's own was declared: Qt keeps
// the first one it made for a widget.
void dropStaleInterface(QWidget* widget, QAccessible::Role role) {
  QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
  if (existing != nullptr && existing->role() != role) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
  }
}

// A widget of no size that shows nothing: only its accessible name speaks.
QWidget* notificationOf(QWidget* window, bool make) {
  auto* label =
      window->findChild<QWidget*>(QLatin1String(notificationName), Qt::FindDirectChildrenOnly);
  // With `make` false a missing label stays missing, so reading creates nothing.
  if (label != nullptr || !make) return label;
  label = new QWidget(window);
  label->setObjectName(QLatin1String(notificationName));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setFocusPolicy(Qt::NoFocus);
  label->setGeometry(0, 0, 0, 0);
  label->hide();
  return label;
}

}  // namespace

void SetAccessible(QWidget* widget, QAccessible::Role role, std::string_view name,
                   std::string_view description) {
  installFactory();

  widget->setProperty(roleProperty, static_cast<int>(role));
  widget->setAccessibleName(fromUtf8(name));
  widget->setAccessibleDescription(fromUtf8(description));
  // Has to follow the role property: the query inside makes an interface if Qt has none yet, and
  // that one must already see the new role.
  dropStaleInterface(widget, role);
}

void SetAccessibleDescriber(QWidget* widget, std::function<std::string()> describe) {
  // Removes the previous describer, since the lookup by name expects just one; on the first call
  // this deletes null, which does nothing.
  delete widget->findChild<QObject*>(QLatin1String(describerName), Qt::FindDirectChildrenOnly);
  new Describer(widget, std::move(describe));
}

void SetInterfaceMaker(QWidget* widget, InterfaceMaker make) {
  installFactory();
  // A null maker stores an invalid QVariant, which removes the property and lets a declared role
  // apply again.
  widget->setProperty(makerProperty,
                      make != nullptr ? QVariant::fromValue(HeldMaker{make}) : QVariant());
  // Dropped whatever its role, because two makers can produce interfaces with the same role.
  if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
  }
}

void SetAccessibleSeeThrough(QWidget* widget) {
  widget->setProperty(seeThroughProperty, true);
}

void Notify(QWidget* widget, std::string_view text) {
  if (widget == nullptr) return;
  QWidget* window = widget->window();
  QWidget* label = notificationOf(window, true);
  SetAccessible(label, QAccessible::Notification, text);
  // Shown anew, it is read anew, even when it says the same as before.
  label->hide();
  // In a window not on screen the label stays hidden, but its name is set, so LastNotification
  // still returns the text.
  if (window->isVisible()) label->show();
}

std::string LastNotification(const QWidget* widget) {
  if (widget == nullptr) return {};
  // The cast only satisfies the parameter type; with `make` false nothing is modified.
  QWidget* label = notificationOf(const_cast<QWidget*>(widget)->window(), false);
  return label == nullptr ? std::string() : label->accessibleName().toStdString();
}

}  // namespace toolkit
