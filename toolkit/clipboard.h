#pragma once

// The desktop's clipboard: text, or canvas objects drawn into a picture.

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/widget.h"

namespace toolkit {

void CopyText(std::string_view text);
std::string ClipboardText();

// Paints `objects` in order into a picture of `size` and copies it.
void CopyImage(const std::vector<DrawnObject>& objects, Size size);

}  // namespace toolkit
