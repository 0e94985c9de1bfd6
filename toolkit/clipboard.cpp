/*
 * Passes UTF-8 text to and from Qt's clipboard, and copies canvas objects by first painting them
 * into an off-screen image.
 */
#include "toolkit/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace toolkit {

void CopyText(std::string_view text) {
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string ClipboardText() {
  return QGuiApplication::clipboard()->text().toStdString();
}

void CopyImage(const std::vector<DrawnObject>& objects, Size size) {
  // Fractional sizes round up, so 10.2 by 5 gives an 11 by 5 image and the last partial pixel is
  // kept.
  QImage image(static_cast<int>(std::ceil(size.Width)), static_cast<int>(std::ceil(size.Height)),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The block ends the painter before the image is handed over.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const DrawnObject& object : objects) {
      const auto* canvasObject = std::get_if<std::shared_ptr<CanvasObject>>(&object);
      if (canvasObject != nullptr && *canvasObject != nullptr && !(*canvasObject)->hidden)
        (*canvasObject)->paint(painter);
    }
  }
  QGuiApplication::clipboard()->setImage(image);
}

}  // namespace toolkit
