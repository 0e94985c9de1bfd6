#include "toolkit/canvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace toolkit {
namespace {

// A text size of 0 (a button laid out at no size) has no font; the
// smallest size keeps QFont from complaining and draws nothing visible.
constexpr float smallestTextSize = 0.01f;

qreal logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

qreal tabStop(const QFontMetricsF& metrics, const TextStyle& style) {
  const int spaces = style.TabWidth > 0 ? style.TabWidth : 4;
  return spaces * metrics.horizontalAdvance(QLatin1Char(' '));
}

// The pen advances to the next tab stop at each tab; `draw` gets every run
// between tabs with its offset from the start of the line.
template <typename DrawRun>
qreal layOutLine(const QFontMetricsF& metrics, const QString& line, const TextStyle& style,
                 DrawRun draw) {
  if (!line.contains(QLatin1Char('\t'))) {
    draw(0.0, line);
    return metrics.horizontalAdvance(line);
  }
  const qreal stop = tabStop(metrics, style);
  qreal x = 0;
  qsizetype start = 0;
  while (true) {
    const qsizetype tab = line.indexOf(QLatin1Char('\t'), start);
    const QString run = line.mid(start, tab < 0 ? -1 : tab - start);
    draw(x, run);
    x += metrics.horizontalAdvance(run);
    if (tab < 0) return x;
    if (stop > 0) x = (std::floor(x / stop) + 1) * stop;
    start = tab + 1;
  }
}

}  // namespace

QColor toQColor(Color c) {
  return QColor(c.R, c.G, c.B, c.A);
}

QFont fontFor(float textSize, const TextStyle& style) {
  QFont font = QGuiApplication::font();
  if (style.Monospace) {
    font.setFamilies(QStringList{QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
  }
  font.setBold(style.Bold);
  font.setItalic(style.Italic);
  font.setUnderline(style.Underline);
  // QFont takes whole pixel sizes only; points scaled by the screen's
  // logical DPI give the fractional sizes that the keypad labels need.
  font.setPointSizeF(std::max(textSize, smallestTextSize) * 72.0 / logicalDpi());
  return font;
}

namespace {

// Qt's font engines work in whole pixels and round a fractional size away,
// so a text of size 21.333 is drawn from the 21-pixel font scaled by
// 21.333 / 21: the keypad labels then grow smoothly with their buttons.
struct ScaledFont {
  QFont font;
  qreal scale = 1;
};

ScaledFont scaledFont(float textSize, const TextStyle& style) {
  const float whole = std::max(1.0f, std::round(textSize));
  return {fontFor(whole, style), textSize / whole};
}

}  // namespace

Size Text::MinSize() const {
  if (textSize <= 0) return {};
  if (measured_ && measured_->textSize == textSize && measured_->style == style &&
      measured_->text == text) {
    return measured_->size;
  }
  const ScaledFont scaled = scaledFont(textSize, style);
  const QFontMetricsF metrics(scaled.font);
  const qreal width =
      layOutLine(metrics, QString::fromUtf8(text), style, [](qreal, const QString&) {});
  const Size natural{static_cast<float>(width * scaled.scale),
                     static_cast<float>(metrics.height() * scaled.scale)};
  measured_ = Measured{text, textSize, style, natural};
  return natural;
}

namespace {

// Lines this long are drawn only as far as the painter's device reaches.
constexpr qsizetype longLine = 4096;

// The start of `line` that reaches past `visibleWidth` (in the font's
// units), found by doubling, or the whole line. What lies beyond cannot be
// seen, and shaping it for every paint of a long pasted line would make
// each repaint take a tenth of a second.
QString visibleStart(const QFontMetricsF& metrics, const QString& line, const TextStyle& style,
                     qreal visibleWidth) {
  for (qsizetype length = longLine; length < line.size(); length *= 2) {
    const QString start = line.left(length);
    if (layOutLine(metrics, start, style, [](qreal, const QString&) {}) > visibleWidth) {
      return start;
    }
  }
  return line;
}

}  // namespace

void Text::paint(QPainter& painter) const {
  if (textSize <= 0 || text.empty() || color.A == 0) return;
  const ScaledFont scaled = scaledFont(textSize, style);
  const QFontMetricsF metrics(scaled.font);
  const Size natural = MinSize();
  const qreal width = natural.Width;
  const qreal height = natural.Height;

  qreal x = position.X;
  if (size.Width > width) {
    if (alignment == TextAlign::center) x += (size.Width - width) / 2;
    if (alignment == TextAlign::trailing) x += size.Width - width;
  }
  qreal y = position.Y;
  if (size.Height > height) y += (size.Height - height) / 2;

  painter.save();
  painter.translate(x, y);
  if (scaled.scale != 1) painter.scale(scaled.scale, scaled.scale);
  painter.setFont(scaled.font);
  painter.setPen(toQColor(color));
  QString line = QString::fromUtf8(text);
  if (line.size() > longLine && painter.device() != nullptr) {
    // The device's far corner, in the line's own units.
    const QPointF corner = painter.worldTransform().inverted().map(
        QPointF(painter.device()->width(), painter.device()->height()));
    line = visibleStart(metrics, line, style, corner.x());
  }
  layOutLine(metrics, line, style, [&](qreal offset, const QString& run) {
    painter.drawText(QPointF(offset, metrics.ascent()), run);
  });
  painter.restore();
}

void Rectangle::paint(QPainter& painter) const {
  if (size.Width <= 0 || size.Height <= 0 || fillColor.A == 0) return;
  // Without antialiasing the edges round to whole pixels, so bars that touch
  // leave neither a seam nor an overlap.
  if (painter.testRenderHint(QPainter::Antialiasing)) {
    painter.setRenderHint(QPainter::Antialiasing, false);
  }
  painter.fillRect(QRectF(position.X, position.Y, size.Width, size.Height), toQColor(fillColor));
}

void Line::paint(QPainter& painter) const {
  if (strokeColor.A == 0 || strokeWidth < 0) return;
  QPen pen(toQColor(strokeColor), strokeWidth);
  pen.setCapStyle(Qt::FlatCap);
  // Axis-parallel lines stay crisp; only slanted ones need smoothing.
  const bool slanted = position1.X != position2.X && position1.Y != position2.Y;
  const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::Antialiasing, slanted);
  painter.setPen(pen);
  painter.drawLine(QPointF(position1.X, position1.Y), QPointF(position2.X, position2.Y));
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

}  // namespace toolkit
