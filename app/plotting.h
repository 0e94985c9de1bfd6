#pragma once

// The canvas objects that the statistics and comparison windows draw with,
// made at their place in one call.

#include <memory>
#include <string>

#include "canvas.h"

namespace kestrune {

std::shared_ptr<toolkit::Text> newText(std::string text, float textSize, toolkit::Position at,
                                       toolkit::Color color = toolkit::White);

std::shared_ptr<toolkit::Line> newLine(toolkit::Position from, toolkit::Position to,
                                       float strokeWidth, toolkit::Color color = toolkit::White);

std::shared_ptr<toolkit::Rectangle> newRectangle(toolkit::Color fill, toolkit::Position at,
                                                 toolkit::Size size);

}  // namespace kestrune
