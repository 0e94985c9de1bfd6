#pragma once

// The application object with its settings, and top-level windows.
//
// The theme variant follows the desktop's colour scheme as Qt reports it
// (the lightness of the application palette's window colour); the toolkit
// setting KESTRUNE_THEME=light or dark, read once at start, overrides it.
// When the variant or the theme changes, every window is restyled and every
// widget in it refreshed.

#include <QApplication>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/canvas.h"
#include "toolkit/theme.h"

class QScrollArea;
class QShortcut;

namespace toolkit {

class Settings {
 public:
  const Theme& GetTheme() const { return *theme_; }
  Variant ThemeVariant() const;

  void SetTheme(std::shared_ptr<const Theme> theme);
  // Forces a variant (nullopt: follow the desktop again).
  void SetVariant(std::optional<Variant> variant);

 private:
  friend class App;
  std::shared_ptr<const Theme> theme_ = defaultTheme();
  std::optional<Variant> forced_;
};

class Window;

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The running application; null before one is made.
  static App* Current();

  Settings& GetSettings() { return settings_; }
  // A new top-level window; it is deleted when closed.
  Window* NewWindow(std::string_view title);
  // Runs the event loop until the last open window has been closed.
  int Run();
  // The icon of every window, from a compiled-in resource (":/..."); the
  // program reads no files, so any other path is ignored.
  void SetIcon(std::string_view path);
  // The installed desktop entry's name without ".desktop": Wayland
  // compositors take the task bar's icon and name from it.
  void SetDesktopFileName(std::string_view name);

  // Restyles every window and refreshes every widget in it.
  void ApplySettings();
  // Closes every window, which ends the loop.
  void Quit();

 private:
  int argc_ = 1;
  char* argv_[2];
  std::string name_ = "kestrune";
  std::unique_ptr<QApplication> qapp_;
  Settings settings_;
  std::unique_ptr<QObject> watcher_;
  std::optional<Variant> lastVariant_;
};

class Window final : public QWidget {
 public:
  explicit Window(std::string_view title);

  void SetTitle(std::string_view title);
  std::string Title() const;
  // The content fills the window; the window is at least as large as the
  // content's minimum size.
  void SetContent(QWidget* content);
  QWidget* Content() const { return content_; }
  void Resize(Size size);
  // Shows the window within the available area of its screen: a window
  // larger than the area opens as large as the area allows, and content
  // whose minimum size the area cannot hold scrolls.
  void Show();
  // Runs `action` when `keys` (such as "Ctrl+Q") are pressed anywhere in
  // the window, in place of any action given for the same keys before.
  void AddShortcut(std::string_view keys, std::function<void()> action);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitContent();
  void updateMinimumSize();
  void fitScreen();

  QWidget* content_ = nullptr;
  // Holds the content where the screen is smaller than it.
  QScrollArea* scroller_ = nullptr;
  std::map<std::string, QShortcut*, std::less<>> shortcuts_;
  // The size last asked for, kept in floats while Qt's whole-unit size
  // matches it.
  Size requested_;
};

// The theme colours mapped onto a Qt palette, for the Qt widgets (entry,
// list, split) that draw themselves.
void applyTheme(QWidget* window, const Theme& theme, Variant variant);

// Theme lookups in the running application's current settings.
Color themeColor(std::string_view name);
float themeSize(std::string_view name);

}  // namespace toolkit
