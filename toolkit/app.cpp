#include "toolkit/app.h"

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyleFactory>
#include <QToolTip>
#include <cmath>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <functional>
#include <utility>
#include <vector>

#include "toolkit/accessible.h"
#include "toolkit/containers.h"
#include "toolkit/list.h"
#include "toolkit/widget.h"

namespace toolkit {
namespace {

App* current = nullptr;

std::optional<Variant> variantFromEnvironment() {
  const char* value = std::getenv("KESTRUNE_THEME");
  if (value == nullptr) return std::nullopt;
  const std::string_view name(value);
  if (name == "light") return Variant::light;
  if (name == "dark") return Variant::dark;
  return std::nullopt;
}

// The desktop's colour scheme arrives as a new application palette.
class PaletteWatcher final : public QObject {
 public:
  explicit PaletteWatcher(std::function<void()> changed) : changed_(std::move(changed)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

int roundToInt(float value) {
  return static_cast<int>(std::lround(value));
}

// Every tip of the program, Qt's and the toolkit's own, in one style.
void setToolTipColors(QPalette& palette, const Theme& theme, Variant variant) {
  palette.setColor(QPalette::ToolTipBase, toQColor(theme.color(ColorNameInputBackground, variant)));
  palette.setColor(QPalette::ToolTipText, toQColor(theme.color(ColorNameForeground, variant)));
}

// Qt's tooltips belong to no window, so they take the theme on their own.
void styleToolTips(const Theme& theme, Variant variant) {
  QPalette palette = QToolTip::palette();
  setToolTipColors(palette, theme, variant);
  QToolTip::setPalette(palette);
}

// A large statistics window leaves its memory free but kept by the
// allocator, which hands it back to the system only when asked.
void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

Variant Settings::ThemeVariant() const {
  if (forced_) return *forced_;
  if (qApp == nullptr) return Variant::light;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Variant::dark
                                                                              : Variant::light;
}

void Settings::SetTheme(std::shared_ptr<const Theme> theme) {
  if (theme == nullptr) theme = defaultTheme();
  theme_ = std::move(theme);
  if (App* app = App::Current()) app->ApplySettings();
}

void Settings::SetVariant(std::optional<Variant> variant) {
  forced_ = variant;
  if (App* app = App::Current()) app->ApplySettings();
}

App::App() {
  argv_[0] = name_.data();
  argv_[1] = nullptr;
  qapp_ = std::make_unique<QApplication>(argc_, argv_);
  current = this;
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setQuitOnLastWindowClosed(true);
  // A steady caret: each blink would draw the entry's whole line again, so
  // an idle window would keep using the processor.
  QApplication::setCursorFlashTime(0);

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // fontFor starts from the application's font, so the family comes first.
  QApplication::setFont(font);
  // Qt widgets (the entry) show text at the theme's size too.
  QApplication::setFont(fontFor(settings_.GetTheme().size(SizeNameText), TextStyle{}));

  settings_.forced_ = variantFromEnvironment();
  lastVariant_ = settings_.ThemeVariant();
  styleToolTips(settings_.GetTheme(), *lastVariant_);
  watcher_ = std::make_unique<PaletteWatcher>([this] {
    if (settings_.ThemeVariant() != lastVariant_) ApplySettings();
  });
  qapp_->installEventFilter(watcher_.get());
}

App::~App() {
  qapp_->removeEventFilter(watcher_.get());
  watcher_.reset();
  current = nullptr;
}

App* App::Current() {
  return current;
}

Window* App::NewWindow(std::string_view title) {
  auto* window = new Window(title);
  window->setAttribute(Qt::WA_DeleteOnClose);
  applyTheme(window, settings_.GetTheme(), settings_.ThemeVariant());
  window->AddShortcut("Ctrl+Q", [this] { Quit(); });
  QObject::connect(window, &QObject::destroyed, [] { returnFreedMemory(); });
  return window;
}

int App::Run() {
  return QApplication::exec();
}

void App::SetIcon(std::string_view path) {
  if (!path.starts_with(":/")) return;
  QApplication::setWindowIcon(
      QIcon(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))));
}

void App::SetDesktopFileName(std::string_view name) {
  QGuiApplication::setDesktopFileName(
      QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void App::ApplySettings() {
  const Variant variant = settings_.ThemeVariant();
  lastVariant_ = variant;
  const Theme& theme = settings_.GetTheme();
  const int padding = roundToInt(theme.size(SizeNamePadding));
  styleToolTips(theme, variant);
  for (QWidget* topLevel : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<Window*>(topLevel);
    if (window == nullptr) continue;
    applyTheme(window, theme, variant);
    // The toolkit's classes have no meta-object of their own, so Qt's
    // findChildren<BaseWidget*> would return every QWidget; sort by type here.
    // A refresh may delete widgets further down the list.
    std::vector<QPointer<QWidget>> children;
    for (QWidget* child : window->findChildren<QWidget*>())
      children.emplace_back(child);
    // Every widget hears of the change before any is refreshed: a container
    // refreshes the widgets inside it.
    for (QWidget* child : children) {
      if (auto* themed = dynamic_cast<Themed*>(child)) themed->ApplyTheme();
    }
    for (QWidget* child : children) {
      if (child == nullptr) continue;
      if (auto* split = dynamic_cast<VSplit*>(child)) split->setHandleWidth(padding);
      if (auto* widget = dynamic_cast<BaseWidget*>(child)) widget->Refresh();
      if (auto* list = dynamic_cast<List*>(child)) list->Refresh();
    }
    window->update();
  }
}

void App::Quit() {
  QApplication::closeAllWindows();
}

Window::Window(std::string_view title) {
  SetTitle(title);
  // Read as a frame named by its title, as other programs' windows are.
  SetAccessible(this, QAccessible::Window, {});
}

void Window::SetTitle(std::string_view title) {
  setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

std::string Window::Title() const {
  return windowTitle().toStdString();
}

void Window::SetContent(QWidget* content) {
  if (content_ != nullptr && content_ != content) content_->hide();
  content_ = content;
  if (content_ == nullptr) return;
  if (scroller_ != nullptr) {
    scroller_->setWidget(content_);
  } else {
    content_->setParent(this);
  }
  content_->show();
  updateMinimumSize();
  // A window that is not shown yet lays its content out when it is resized
  // or shown, at its real size: the statistics graph is costly to lay out.
  if (isVisible()) fitContent();
}

void Window::Resize(Size size) {
  requested_ = size;
  resize(roundToInt(size.Width), roundToInt(size.Height));
  // A shown window has laid its content out in its resize event already,
  // unless the size in whole units stayed the same.
  fitContent();
}

void Window::Show() {
  updateMinimumSize();
  fitScreen();
  show();
}

namespace {

// Room left for the window manager's frame round a window that has to be
// fitted to its screen.
constexpr int frameAllowance = 40;

}  // namespace

void Window::fitScreen() {
  const QScreen* shown = screen();
  if (shown == nullptr || content_ == nullptr) return;
  const QRect area = shown->availableGeometry();
  const QSize room(std::max(1, area.width() - frameAllowance / 4),
                   std::max(1, area.height() - frameAllowance));
  if (width() <= area.width() && height() <= area.height() && x() >= area.left() &&
      y() >= area.top()) {
    return;
  }
  const Size min = minSizeOf(content_);
  if (scroller_ == nullptr && (std::ceil(min.Width) > static_cast<float>(room.width()) ||
                               std::ceil(min.Height) > static_cast<float>(room.height()))) {
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    // The keys stay with the content, whose arrows walk rather than scroll.
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->setWidget(content_);
    scroller_->show();
    updateMinimumSize();
  }
  const QSize size = this->size().boundedTo(room);
  requested_ = {static_cast<float>(size.width()), static_cast<float>(size.height())};
  resize(size);
  move(std::clamp(x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())),
       std::clamp(y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  fitContent();
}

void Window::AddShortcut(std::string_view keys, std::function<void()> action) {
  // Two shortcuts for the same keys would both stay silent.
  auto known = shortcuts_.find(keys);
  if (known == shortcuts_.end()) {
    auto* shortcut = new QShortcut(
        QKeySequence(QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size()))), this);
    known = shortcuts_.emplace(std::string(keys), shortcut).first;
  }
  known->second->disconnect();
  connect(known->second, &QShortcut::activated, this, std::move(action));
}

bool Window::event(QEvent* event) {
  // Posted when the content's minimum size may have changed.
  if (event->type() == QEvent::LayoutRequest) updateMinimumSize();
  return QWidget::event(event);
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitContent();
}

void Window::fitContent() {
  if (content_ == nullptr) return;
  if (scroller_ != nullptr) {
    scroller_->setGeometry(rect());
    return;
  }
  Size size{static_cast<float>(width()), static_cast<float>(height())};
  if (roundToInt(requested_.Width) == width() && roundToInt(requested_.Height) == height()) {
    size = requested_;
  }
  // Laid out again only when its size changes; a change inside the content
  // lays itself out when it is refreshed.
  if (positionOf(content_) == Position{} && sizeOf(content_) == size) return;
  toolkit::move(content_, {0, 0});
  toolkit::resize(content_, size);
}

void Window::updateMinimumSize() {
  if (content_ == nullptr) return;
  // Scrolled content asks for no more than a corner of itself.
  if (scroller_ != nullptr) {
    setMinimumSize(200, 150);
    return;
  }
  const Size min = minSizeOf(content_);
  setMinimumSize(static_cast<int>(std::ceil(min.Width)), static_cast<int>(std::ceil(min.Height)));
}

void applyTheme(QWidget* window, const Theme& theme, Variant variant) {
  auto color = [&](std::string_view name) { return toQColor(theme.color(name, variant)); };
  QPalette palette = window->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, color(ColorNameBackground));
    palette.setColor(group, QPalette::WindowText, color(ColorNameForeground));
    palette.setColor(group, QPalette::Base, color(ColorNameInputBackground));
    palette.setColor(group, QPalette::AlternateBase, color(ColorNameButton));
    palette.setColor(group, QPalette::Text, color(ColorNameForeground));
    palette.setColor(group, QPalette::Button, color(ColorNameButton));
    palette.setColor(group, QPalette::ButtonText, color(ColorNameForeground));
    palette.setColor(group, QPalette::Highlight, color(ColorNameSelection));
    palette.setColor(group, QPalette::HighlightedText, color(ColorNameForeground));
    palette.setColor(group, QPalette::PlaceholderText, color(ColorNamePlaceHolder));
  }
  setToolTipColors(palette, theme, variant);
  palette.setColor(QPalette::Disabled, QPalette::Window, color(ColorNameBackground));
  palette.setColor(QPalette::Disabled, QPalette::Base, color(ColorNameBackground));
  palette.setColor(QPalette::Disabled, QPalette::Button, color(ColorNameButton));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, color(ColorNamePlaceHolder));
  palette.setColor(QPalette::Disabled, QPalette::Text, color(ColorNamePlaceHolder));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, color(ColorNamePlaceHolder));
  window->setPalette(palette);
}

Color themeColor(std::string_view name) {
  if (App* app = App::Current()) {
    const Settings& settings = app->GetSettings();
    return settings.GetTheme().color(name, settings.ThemeVariant());
  }
  return defaultTheme()->color(name, Variant::light);
}

float themeSize(std::string_view name) {
  if (App* app = App::Current()) return app->GetSettings().GetTheme().size(name);
  return defaultTheme()->size(name);
}

}  // namespace toolkit
