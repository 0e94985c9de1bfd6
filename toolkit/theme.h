#pragma once

// Named theme colours and sizes, with a light and a dark variant.

#include <memory>
#include <string_view>

#include "toolkit/canvas.h"

namespace toolkit {

enum class Variant { light, dark };

inline constexpr std::string_view ColorNamePrimary = "primary";
inline constexpr std::string_view ColorNameButton = "button";
inline constexpr std::string_view ColorNameForeground = "foreground";
inline constexpr std::string_view ColorNameBackground = "background";
inline constexpr std::string_view ColorNameInputBackground = "inputBackground";
inline constexpr std::string_view ColorNamePlaceHolder = "placeholder";
inline constexpr std::string_view ColorNameSelection = "selection";
inline constexpr std::string_view ColorNameSeparator = "separator";
inline constexpr std::string_view ColorNameScrollBar = "scrollBar";
// The frame of the widget that has the keyboard.
inline constexpr std::string_view ColorNameFocus = "focus";

inline constexpr std::string_view SizeNameText = "text";
inline constexpr std::string_view SizeNamePadding = "padding";
inline constexpr std::string_view SizeNameSeparatorThickness = "separator";

class Theme {
 public:
  virtual ~Theme() = default;
  // An unknown name gives transparent black, or a size of 0.
  virtual Color color(std::string_view name, Variant variant) const = 0;
  virtual float size(std::string_view name) const = 0;
};

// A widget that also derives from Themed is told of a change of theme or
// variant before it is refreshed: for looks that it keeps, rather than asks
// the theme for at every refresh.
class Themed {
 public:
  virtual void ApplyTheme() = 0;

 protected:
  ~Themed() = default;
};

// The toolkit's own theme: text size 14, padding 4.
std::shared_ptr<const Theme> defaultTheme();

}  // namespace toolkit
