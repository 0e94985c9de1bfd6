#include "plotting.h"

#include <utility>

namespace kestrune {

std::shared_ptr<toolkit::Text> newText(std::string text, float textSize, toolkit::Position at,
                                       toolkit::Color color) {
  auto object = std::make_shared<toolkit::Text>(std::move(text), color);
  object->textSize = textSize;
  object->Move(at);
  return object;
}

std::shared_ptr<toolkit::Line> newLine(toolkit::Position from, toolkit::Position to,
                                       float strokeWidth, toolkit::Color color) {
  auto object = std::make_shared<toolkit::Line>(color);
  object->position1 = from;
  object->position2 = to;
  object->strokeWidth = strokeWidth;
  return object;
}

std::shared_ptr<toolkit::Rectangle> newRectangle(toolkit::Color fill, toolkit::Position at,
                                                 toolkit::Size size) {
  auto object = std::make_shared<toolkit::Rectangle>(fill);
  object->Move(at);
  object->Resize(size);
  return object;
}

}  // namespace kestrune
