#pragma once

// What assistive technology is told about a widget: its role, name and
// description, through Qt's accessibility interfaces. The toolkit's widgets
// carry no meta-object of their own, so Qt would present every one of them
// as an unnamed client area; a widget given a role here is presented with
// it instead. One that can be tapped also offers a press action, which taps
// it, so that keys which never take the keyboard can still be pressed.

#include <QAccessible>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

namespace toolkit {

void SetAccessible(QWidget* widget, QAccessible::Role role, std::string_view name,
                   std::string_view description = {});

// Assistive technology sees the shown children of `widget`, in reading
// order, as children of the nearest widget above it that has a role: for
// the inner parts of a widget, such as the viewport that holds the rows of
// a list.
void SetAccessibleSeeThrough(QWidget* widget);

// The description is asked of `describe` whenever assistive technology
// reads it, for one that costs too much to make before anyone asks.
void SetAccessibleDescriber(QWidget* widget, std::function<std::string()> describe);

// A widget whose interface is made by `make` rather than the plain one, for
// a widget with children of its own that are not widgets (a list's rows).
// A null `make` gives the widget its plain interface back: a widget whose
// maker casts it to its own class sets that in its destructor, since Qt
// still asks for the interface while QWidget's destructor runs.
using InterfaceMaker = QAccessibleInterface* (*)(QWidget* widget);
void SetInterfaceMaker(QWidget* widget, InterfaceMaker make);

// Says `text` to assistive technology, once, as a notification of the
// window that holds `widget`. Screen readers read a notification as it
// comes, wherever the keyboard is, where a change of a widget's name is
// read only for the focused one (and not by every reader even then).
void Notify(QWidget* widget, std::string_view text);
// The last notification of the window that holds `widget`; empty if none.
std::string LastNotification(const QWidget* widget);

}  // namespace toolkit
