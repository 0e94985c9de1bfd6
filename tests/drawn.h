/*
 * Turns drawn canvas objects into text, so that a test can compare whole drawings and read the
 * difference. The template as finds the concrete type behind a DrawnObject, and both describe and
 * kinds try it for text, rectangle and line in turn. The small formatters build the parts that
 * describe joins.
 */
#pragma once

// Drawn objects read back by value, for the tests of the windows that draw.

#include <charconv>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/canvas.h"

namespace kestrune {

using toolkit::DrawnObject;

template <class T>
const T* as(const DrawnObject& object) {
  // Null comes back both when the variant holds another alternative and when the object is of
  // another class, so callers can test the pointer in an if. The pointer is borrowed and lives no
  // longer than the object's owners.
  const auto* shared = std::get_if<std::shared_ptr<toolkit::CanvasObject>>(&object);
  return shared == nullptr ? nullptr : dynamic_cast<const T*>(shared->get());
}

inline std::string number(float value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same float, so
  // unequal values never print alike.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

inline std::string point(toolkit::Position p) {
  return "(" + number(p.X) + ", " + number(p.Y) + ")";
}

inline std::string colour(toolkit::Color c) {
  return "rgba(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) +
         "," + std::to_string(c.A) + ")";
}

// Everything a drawn object shows, exactly, so that two drawings compare by
// value and a difference reads as what changed.
inline std::string describe(const DrawnObject& object) {
  if (const auto* t = as<toolkit::Text>(object)) {
    return "text '" + t->text + "' " + colour(t->color) + " size " + number(t->textSize) +
           " align " + std::to_string(static_cast<int>(t->alignment)) +
           (t->style == toolkit::TextStyle{} ? "" : " styled") + " at " + point(t->position) +
           " box " + number(t->size.Width) + "x" + number(t->size.Height) +
           (t->hidden ? " hidden" : "");
  }
  if (const auto* r = as<toolkit::Rectangle>(object)) {
    return "rect " + colour(r->fillColor) + " at " + point(r->position) + " size " +
           number(r->size.Width) + "x" + number(r->size.Height) + (r->hidden ? " hidden" : "");
  }
  if (const auto* l = as<toolkit::Line>(object)) {
    return "line " + colour(l->strokeColor) + " " + point(l->position1) + "-" +
           point(l->position2) + " width " + number(l->strokeWidth) + (l->hidden ? " hidden" : "");
  }
  return "other";
}

inline std::vector<std::string> describeAll(const std::vector<DrawnObject>& objects) {
  std::vector<std::string> out;
  for (const auto& object : objects)
    out.push_back(describe(object));
  return out;
}

// One letter per object: R rectangle, L line, T text.
inline std::string kinds(const std::vector<DrawnObject>& objects) {
  std::string out;
  for (const auto& object : objects) {
    if (as<toolkit::Text>(object)) {
      out += 'T';
    } else if (as<toolkit::Rectangle>(object)) {
      out += 'R';
    } else if (as<toolkit::Line>(object)) {
      out += 'L';
    } else {
      // The placeholder keeps one letter per object, so a letter's index is its object's index.
      out += '?';
    }
  }
  return out;
}

}  // namespace kestrune
