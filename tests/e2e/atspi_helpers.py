"""What the clients that read the running program through AT-SPI share:
finding the program, its windows and their parts on the accessibility bus,
waiting for something to show, and pressing keys with xdotool."""

import subprocess
import sys
import time

import pyatspi


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def eventually(find, what, seconds=10):
    """What `find` returns once it returns something; fails with `what`
    after `seconds` of nothing."""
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
        # A managed list is asked for its items one by one, not walked.
        if depth < 6 and child.getRoleName() != "list":
            found += descendants(child, role, depth + 1)
    return found


def keys(*names, pause=0.15):
    """Presses each key in turn, `pause` seconds apart."""
    for name in names:
        subprocess.run(["xdotool", "key", "--delay", "60", name], check=True)
        time.sleep(pause)


def type_text(text, delay=40):
    """Types `text`, `delay` milliseconds a character."""
    subprocess.run(["xdotool", "type", "--delay", str(delay), text], check=True)
