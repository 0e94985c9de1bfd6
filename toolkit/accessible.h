#pragma once

// What assistive technology is told about a widget: its role, name and
// description, through Qt's accessibility interfaces. The toolkit's widgets
// carry no meta-object of their own, so Qt would present every one of them
// as an unnamed client area; a widget given a role here is presented with
// it instead. One that can be tapped also offers a press action, which taps
// it, so that keys which never take the keyboard can still be pressed.

#include <QAccessible>
#include <QWidget>
#include <string_view>

namespace toolkit {

void SetAccessible(QWidget* widget, QAccessible::Role role, std::string_view name,
                   std::string_view description = {});

// Assistive technology sees the shown children of `widget`, in reading
// order, as children of the nearest widget above it that has a role: for
// the inner parts of a widget, such as the viewport that holds the rows of
// a list.
void SetAccessibleSeeThrough(QWidget* widget);

// Tells assistive technology that `widget` has something new to say, for a
// screen reader to read out its name.
void Announce(QWidget* widget);

}  // namespace toolkit
