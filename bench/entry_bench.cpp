// The entry with long texts: the time of one keystroke (typed, then
// repainted) and of a paste, at lengths around the entry's limit, against
// a short text in the same process; and the processor time an idle entry
// holding the longest text takes while the event loop runs.
// Run with QT_QPA_PLATFORM=offscreen.
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "toolkit/app.h"
#include "toolkit/entry.h"

namespace {

double milliseconds(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// User and system time are added over the whole process, all threads included, so only the
// difference between two readings means anything.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Both events are delivered synchronously by sendEvent, and repaint paints at once instead of
// queueing an update, so the full cost of the keystroke falls inside the caller's timer.
void key(toolkit::Entry& entry, Qt::Key code, const QString& text,
         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  QApplication::sendEvent(&entry, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  QApplication::sendEvent(&entry, &release);
  entry.repaint();
}

// The slowest of a few keystrokes in the middle of a text of `length`.
double slowestKeystroke(toolkit::Entry& entry, qsizetype length) {
  // The limit is raised before the text is set, leaving room for the whole text and the typed
  // plus; a length of 1048576 needs at least 1048584.
  entry.setMaxLength(static_cast<int>(std::max<qsizetype>(length + 8, toolkit::Entry::MaxLength)));
  entry.setText(QString(length, QLatin1Char('6')));
  entry.setCursorPosition(static_cast<int>(length / 2));
  // Painting the new text here keeps that first paint out of the timings below.
  entry.repaint();
  double slowest = 0;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer timer;
    timer.start();
    // The backspace removes the plus again, so each round starts from the same text. The two
    // keystrokes are timed together, hence the division by two.
    key(entry, Qt::Key_Plus, QStringLiteral("+"));
    key(entry, Qt::Key_Backspace, {});
    slowest = std::max(slowest, milliseconds(timer) / 2);
  }
  return slowest;
}

// The limit is set back because slowestKeystroke leaves it raised, and the entry is emptied so
// that the caller can tell a refused paste by an entry that is still empty. Filling the clipboard
// is not timed.
double pasteInto(toolkit::Entry& entry, qsizetype length) {
  entry.setMaxLength(toolkit::Entry::MaxLength);
  entry.setText({});
  QApplication::clipboard()->setText(QString(length, QLatin1Char('6')));
  QElapsedTimer timer;
  timer.start();
  key(entry, Qt::Key_V, {}, Qt::ControlModifier);
  return milliseconds(timer);
}

}  // namespace

int main() {
  toolkit::App app;
  toolkit::Window* window = app.NewWindow("Entry");
  auto* entry = new toolkit::Entry;
  window->SetContent(entry);
  window->Resize({400, 60});
  window->Show();
  entry->setFocus();
  QApplication::processEvents();

  // The loop below measures 100 characters again, so its first ratio shows the noise of the
  // measurement by how far it strays from 1.
  const double reference = slowestKeystroke(*entry, 100);
  std::printf("slowest keystroke, typed and repainted (limit %d)\n", toolkit::Entry::MaxLength);
  for (const qsizetype length :
       {qsizetype{100}, qsizetype{8192}, qsizetype{32767}, qsizetype{131072}, qsizetype{1} << 20}) {
    const double ms = slowestKeystroke(*entry, length);
    std::printf("  %8lld characters %9.2f ms   %8.1f x the 100-character text\n",
                static_cast<long long>(length), ms, ms / reference);
  }
  std::printf("paste into the empty entry\n");
  for (const qsizetype length : {qsizetype{32767}, qsizetype{32768}, qsizetype{1} << 22}) {
    const double ms = pasteInto(*entry, length);
    std::printf("  %8lld characters %9.2f ms   %s\n", static_cast<long long>(length), ms,
                entry->text().isEmpty() ? "refused" : "taken");
  }

  // The last paste left the limit at MaxLength, so a text of exactly that length fits. Pending
  // events are handled before the first reading, so the work of setting the text is not counted as
  // idle time.
  entry->setText(QString(toolkit::Entry::MaxLength, QLatin1Char('6')));
  QApplication::processEvents();
  const double before = processorSeconds();
  QElapsedTimer wall;
  wall.start();
  QEventLoop loop;
  QTimer::singleShot(3000, &loop, &QEventLoop::quit);
  loop.exec();
  const double used = processorSeconds() - before;
  std::printf("idle for %.1f s with %d characters: %.3f s of processor time (%.2f%%)\n",
              milliseconds(wall) / 1000, toolkit::Entry::MaxLength, used,
              100 * used / (milliseconds(wall) / 1000));
  // The clipboard still holds the 4194304 characters of the last paste.
  QApplication::clipboard()->clear();
  return 0;
}
