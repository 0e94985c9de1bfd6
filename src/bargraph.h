#pragma once

#include <string_view>

namespace kestrune {

// Opens a window with the exact distribution of `expression` as a bar
// graph; on failure prints one line on standard output and opens nothing.
void ShowStatisticsWindow(std::string_view expression);

}  // namespace kestrune
