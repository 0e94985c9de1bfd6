"""Reads a long analysis of the running program through AT-SPI: the window
that opens while it counts is a progress bar that says how far it has come,
Escape closes it and the program answers the next roll, and Ctrl+Q while
another counts ends the program at once. Exits 1 on the first failure."""

import os
import subprocess
import sys
import time

import pyatspi

# Half a second to a second of counting: four quotients near the bound of
# one analysis each.
LONG = "d999999/d59; d999999/d59; d999999/d59; d999999/d59"
TITLE = "Statistics: " + LONG


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def eventually(find, what, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.05)
    fail(what)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "kestrune":
            return app
    return None


def frame_titled(app, title):
    for i in range(app.childCount):
        frame = app.getChildAtIndex(i)
        if frame is not None and frame.name == title:
            return frame
    return None


def descendants(node, role, depth=0):
    found = []
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        if child.getRoleName() == role:
            found.append(child)
        if depth < 6 and child.getRoleName() != "list":
            found += descendants(child, role, depth + 1)
    return found


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--delay", "30", name], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "5", text], check=True)


def start_long_analysis(app, main_frame):
    entry = descendants(main_frame, "text")[0]
    entry.queryComponent().grabFocus()
    entry.queryEditableText().setTextContents("")
    type_text(LONG)
    keys("ctrl+Return")
    return eventually(lambda: frame_titled(app, TITLE), "no window while counting", 5)


def main():
    app = eventually(application, "the program is not on the accessibility bus", 20)
    main_frame = eventually(lambda: frame_titled(app, "Kestrune"), "no main window")

    counting = start_long_analysis(app, main_frame)
    bars = eventually(lambda: descendants(counting, "progress bar"), "the window shows no progress")
    bar = bars[0]
    if bar.name != "Counting every case":
        fail("the progress bar is named %r" % bar.name)
    said = bar.description
    if not said.startswith("Counting every case\u2026; Expression ") or "Escape" not in said:
        fail("the progress bar reads %r" % said)

    keys("Escape")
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
    counting = start_long_analysis(app, main_frame)
    pid = int(open(os.path.join(os.environ["KESTRUNE_WORK"], "pid")).read())
    keys("ctrl+q")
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
