#include "toolkit/theme.h"

#include <array>
#include <utility>

namespace toolkit {
namespace {

struct NamedColor {
  std::string_view name;
  Color light;
  Color dark;
};

// White labels sit on "primary" in both variants, so both blues keep a
// contrast of at least 4:1 against white.
constexpr std::array<NamedColor, 10> colors{{
    {ColorNamePrimary, {0x2F, 0x6F, 0xEB, 0xFF}, {0x3B, 0x7B, 0xE8, 0xFF}},
    {ColorNameButton, {0xE3, 0xE6, 0xEB, 0xFF}, {0x34, 0x36, 0x3B, 0xFF}},
    {ColorNameForeground, {0x1F, 0x23, 0x28, 0xFF}, {0xE8, 0xEA, 0xED, 0xFF}},
    {ColorNameBackground, {0xF5, 0xF6, 0xF8, 0xFF}, {0x1E, 0x1F, 0x22, 0xFF}},
    {ColorNameInputBackground, {0xFF, 0xFF, 0xFF, 0xFF}, {0x2A, 0x2B, 0x2F, 0xFF}},
    {ColorNamePlaceHolder, {0x80, 0x87, 0x90, 0xFF}, {0x8C, 0x90, 0x96, 0xFF}},
    {ColorNameSelection, {0xB6, 0xCC, 0xF7, 0xFF}, {0x2C, 0x4A, 0x7A, 0xFF}},
    {ColorNameSeparator, {0xD0, 0xD4, 0xDA, 0xFF}, {0x3A, 0x3C, 0x41, 0xFF}},
    {ColorNameScrollBar, {0xB0, 0xB5, 0xBD, 0xFF}, {0x5A, 0x5D, 0x63, 0xFF}},
    // At least 3:1 against the frame of an entry without the keyboard, and
    // against the window and the entry's own background.
    {ColorNameFocus, {0x1A, 0x4B, 0xB8, 0xFF}, {0x6A, 0x9B, 0xF0, 0xFF}},
}};

constexpr std::array<std::pair<std::string_view, float>, 3> sizes{{
    {SizeNameText, 14},
    {SizeNamePadding, 4},
    {SizeNameSeparatorThickness, 1},
}};

class DefaultTheme final : public Theme {
 public:
  Color color(std::string_view name, Variant variant) const override {
    for (const NamedColor& c : colors) {
      if (c.name == name) return variant == Variant::dark ? c.dark : c.light;
    }
    return Color{0, 0, 0, 0};
  }

  float size(std::string_view name) const override {
    for (const auto& [sizeName, value] : sizes) {
      if (sizeName == name) return value;
    }
    return 0;
  }
};

}  // namespace

std::shared_ptr<const Theme> defaultTheme() {
  static const std::shared_ptr<const Theme> theme = std::make_shared<DefaultTheme>();
  return theme;
}

}  // namespace toolkit
