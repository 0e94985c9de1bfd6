"""Reads a long analysis of the running program through AT-SPI: the window
that opens while it counts is a progress bar that says how far it has come,
Escape closes it and the program answers the next roll, and Ctrl+Q while
another counts ends the program at once. Exits 1 on the first failure."""

import os
import subprocess
import time

import pyatspi

from atspi_helpers import application, descendants, eventually, fail, frame_titled, keys

# Half a second to a second of counting: four quotients near the bound of
# one analysis each.
LONG = "d999999/d59; d999999/d59; d999999/d59; d999999/d59"
TITLE = "Statistics: " + LONG


def start_long_analysis(app, main_frame, attempt):
    entry = descendants(main_frame, "text")[0]
    # A click in the entry gives its window and then the entry the keyboard,
    # whatever the window manager did with the focus before.
    x, y, width, height = entry.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2)],
                   check=False, stderr=subprocess.DEVNULL, timeout=10)
    time.sleep(0.1)
    subprocess.run(["xdotool", "click", "1"], check=False, stderr=subprocess.DEVNULL, timeout=10)
    entry.queryComponent().grabFocus()
    eventually(lambda: entry.getState().contains(pyatspi.STATE_FOCUSED),
               "%s: the entry does not take the keyboard" % attempt, 10)
    # Set whole, not typed: under a loaded sanitizer build xdotool's fast
    # typing can lose a key, and the window would be another expression's.
    entry.queryEditableText().setTextContents(LONG)
    eventually(lambda: entry.queryText().getText(0, -1) == LONG,
               "%s: the entry does not hold the expression" % attempt, 5)
    # No pause after a key: the analysis lasts under a second.
    keys("ctrl+Return", pause=0)
    return eventually(lambda: frame_titled(app, TITLE), "%s: no window while counting" % attempt, 10)


def main():
    app = eventually(application, "the program is not on the accessibility bus", 20)
    main_frame = eventually(lambda: frame_titled(app, "Kestrune"), "no main window")

    counting = start_long_analysis(app, main_frame, "first analysis")
    bars = eventually(lambda: descendants(counting, "progress bar"), "the window shows no progress")
    bar = bars[0]
    if bar.name != "Counting every case":
        fail("the progress bar is named %r" % bar.name)
    said = bar.description
    if not said.startswith("Counting every case\u2026; Expression ") or "Escape" not in said:
        fail("the progress bar reads %r" % said)

    keys("Escape", pause=0)
    eventually(lambda: frame_titled(app, TITLE) is None, "Escape left the counting window open", 2)
    # Nothing of the cancelled analysis shows up later.
    time.sleep(1.5)
    if frame_titled(app, TITLE) is not None:
        fail("the cancelled analysis opened its window after all")

    # The program goes on: a roll is answered.
    entry = descendants(main_frame, "text")[0]
    entry.queryEditableText().setTextContents("2d1+1")
    entry.queryComponent().grabFocus()
    keys("Return")
    history = descendants(main_frame, "list")[0]
    eventually(lambda: history.childCount >= 1, "the roll after the cancel was not answered", 5)

    # Ctrl+Q while counting ends the program within a moment.
    counting = start_long_analysis(app, main_frame, "second analysis")
    pid = int(open(os.path.join(os.environ["KESTRUNE_WORK"], "pid")).read())
    keys("ctrl+q", pause=0)
    started = time.monotonic()
    while time.monotonic() - started < 2:
        # A finished child stays a zombie of the shell until it is reaped.
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().split()[2] == "Z":
                    return
        except FileNotFoundError:
            return
        time.sleep(0.02)
    fail("Ctrl+Q while counting did not end the program within 2 s")


if __name__ == "__main__":
    main()
