#pragma once

// A sheet of text to read: a window of its own with read-only lines that
// the keyboard walks, as a screen reader reads them, and that Escape
// closes.

#include <string_view>

class QWidget;

namespace toolkit {

// Opens the sheet titled `title` with `text` beside `owner`'s window, or
// shows the one already open for it with the new text. The sheet closes
// with the owner's window.
void ShowTextSheet(QWidget* owner, std::string_view title, std::string_view text);

// The sheet open for `owner`, or null.
QWidget* TextSheetOf(const QWidget* owner);

}  // namespace toolkit
