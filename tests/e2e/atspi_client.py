"""Reads the running program through AT-SPI, as a screen reader would, and
checks what it hears: the roll's notification, a failed roll's reason, the
marks of the dice in words, a failed analysis, the keypad's Tab stop and
arrows, typing from the history, the walked bar's chance, the menu's items,
the comparison's keys and description, the history's rows and the windows'
roles. Exits 1 with a message on the first failure."""

import subprocess
import threading

import pyatspi
from gi.repository import GLib

from atspi_helpers import application, descendants, eventually, fail, frame_titled, keys, type_text


class Notifications:
    """The texts of the notifications the program shows, in order."""

    def __init__(self):
        self.said = []
        self.focused = []
        self.menu_items = []
        pyatspi.Registry.registerEventListener(
            self.showing, "object:state-changed:showing")
        pyatspi.Registry.registerEventListener(
            self.focus, "object:state-changed:focused")
        # Qt sends only the events some client listens for, and the client
        # library keeps names it has read: without this, a changed name
        # would be read as it was.
        pyatspi.Registry.registerEventListener(
            lambda event: None, "object:property-change:accessible-name")

    def showing(self, event):
        if event.detail1 == 1 and event.source.getRoleName() == "notification":
            self.said.append(event.source.name)

    def focus(self, event):
        if event.detail1 != 1:
            return
        source = event.source
        self.focused.append((source.getRoleName(), source.name))
        if source.getRoleName() == "menu item":
            action = source.queryAction()
            self.menu_items.append((source.name,
                                    source.getState().contains(pyatspi.STATE_CHECKED),
                                    action.getKeyBinding(0) if action.nActions else ""))


def run_while_listening(steps):
    """Runs `steps` while the event loop that delivers events runs."""
    errors = []

    def worker():
        try:
            steps()
        except SystemExit as exit_:
            errors.append(exit_)
        except Exception as error:  # noqa: BLE001 - reported as a failure
            errors.append(error)
        GLib.idle_add(pyatspi.Registry.stop)

    threading.Thread(target=worker, daemon=True).start()
    pyatspi.Registry.start()
    if errors:
        raise errors[0]


def main():
    app = eventually(application, "the program is not on the accessibility bus", 20)
    main_frame = eventually(lambda: frame_titled(app, "Kestrune"), "no main window")
    if main_frame.getRoleName() != "frame":
        fail("the main window is a %s, not a frame" % main_frame.getRoleName())

    # The tree in reading order: the entry, then the history, then the keys.
    reading = []

    def collect(node, depth=0):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            role = child.getRoleName()
            if role in ("text", "list") or (role == "panel" and child.name == "Keypad"):
                reading.append(role)
            elif depth < 6:
                collect(child, depth + 1)

    collect(main_frame)
    if reading != ["text", "list", "panel"]:
        fail("the main window reads %s, not entry, history, keypad" % reading)

    heard = Notifications()

    entry = descendants(main_frame, "text")[0]

    def entry_text():
        return entry.queryText().getText(0, -1)

    def roll_and_walk():
        # The window has the keyboard, and the entry what was typed, before
        # anything is pressed.
        subprocess.run(["xdotool", "search", "--name", "^Kestrune$", "windowactivate", "--sync"],
                       check=False, stderr=subprocess.DEVNULL)
        eventually(lambda: entry.getState().contains(pyatspi.STATE_FOCUSED),
                 "the entry does not have the keyboard")
        type_text("4d6kh3")
        eventually(lambda: entry_text() == "4d6kh3", "the entry holds %r" % entry_text())
        keys("Return")
        eventually(lambda: any(s.startswith("Rolled 4d6kh3, ") for s in heard.said),
                 "no notification of the roll; heard %s" % heard.said)
        rolled = [s for s in heard.said if s.startswith("Rolled 4d6kh3, ")][-1]
        if ", result " not in rolled or "dropped " not in rolled:
            fail("the roll reads %r" % rolled)

        # A roll that fails changes nothing on screen and says why.
        type_text("+x")
        eventually(lambda: entry_text() == "4d6kh3+x", "the entry holds %r" % entry_text())
        keys("Return")
        eventually(lambda: any(s.startswith("Cannot roll: ") for s in heard.said),
                 "no notification of the failed roll; heard %s" % heard.said)
        keys("BackSpace", "BackSpace")
        for _ in range(8):
            keys("Return")
        eventually(lambda: len([s for s in heard.said if s.startswith("Rolled")]) >= 9,
                 "nine rolls were not all said")

        # Tab into the history reads its marked row.
        heard.focused.clear()
        keys("Tab")
        eventually(lambda: heard.focused and heard.focused[-1][0] == "list item",
                 "Tab into the history did not end on a row: %s" % heard.focused)
        if not heard.focused[-1][1].startswith("4d6kh3, "):
            fail("the marked row reads %r" % heard.focused[-1][1])

        # Then the keypad, one stop: the arrows walk its keys by their names,
        # Space presses one, and Tab leaves for the entry.
        heard.focused.clear()
        keys("Tab")
        eventually(lambda: heard.focused and heard.focused[-1] == ("push button", "Keep highest"),
                 "Tab from the history did not reach the keypad: %s" % heard.focused)
        keys("Right", "Right", "Right", "Down", "Down", "Down", "Down")
        eventually(lambda: heard.focused and heard.focused[-1] == ("push button", "Plus"),
                 "the arrows did not walk the keys: %s" % heard.focused)
        names = [name for role, name in heard.focused if role == "push button"]
        if names != ["Keep highest", "Die", "d4", "d6", "d20", "Times", "Divided by", "Plus"]:
            fail("the keys walked read %s" % names)
        heard.said.clear()
        keys("space")
        eventually(lambda: "In the entry: 4d6kh3+" in heard.said,
                 "Space on Plus did not press it; heard %s" % heard.said)
        keys("Tab")
        eventually(lambda: entry.getState().contains(pyatspi.STATE_FOCUSED),
                 "Tab did not leave the keypad for the entry")

        # Typing from the history starts a new expression in the entry, and
        # Enter on a row says what it put there.
        keys("ctrl+a")
        type_text("2d20kh1+5;1d20+8")
        keys("Return")
        eventually(lambda: any(s.startswith("Rolled 2d20kh1, ") for s in heard.said),
                 "the two rolls were not said")
        heard.said.clear()
        keys("Tab", "Return")
        eventually(lambda: "In the entry: 2d20kh1+5" in heard.said,
                 "Enter on a row did not say what it put in the entry; heard %s" % heard.said)
        type_text("d20")
        eventually(lambda: entry_text() == "d20", "typing from the history left %r" % entry_text())
        keys("Return")
        eventually(lambda: any(s.startswith("Rolled 1d20, ") for s in heard.said),
                 "d20 typed from the history was not rolled alone; heard %s" % heard.said)

        # The marks of the dice are words, and a pool gives its successes.
        for typed, said in [("2d1>=1", "Rolled 2d1>=1, 1 success, 1 success, 2 successes"),
                            ("2d1>=2f1", "Rolled 2d1>=2f1, 1 failure, 1 failure,"
                                         " minus 2 successes"),
                            ("2d1>=1c1", "Rolled 2d1>=1c1, 1 double success, 1 double success,"
                                         " 4 successes"),
                            ("3d1kh1", "Rolled 3d1kh1, 1, dropped 1, dropped 1, result 1")]:
            heard.said.clear()
            keys("ctrl+a")
            type_text(typed)
            keys("Return")
            eventually(lambda: heard.said, "%s was not said" % typed)
            if heard.said[-1] != said:
                fail("%s reads %r" % (typed, heard.said[-1]))
        for typed, marks in [("60d6r1!", ["exploded", "rerolled"]),
                             ("60d6!!p", ["exploded, plus", "less 1"])]:
            heard.said.clear()
            keys("ctrl+a")
            type_text(typed)
            keys("Return")
            eventually(lambda: heard.said, "%s was not said" % typed)
            dice = heard.said[-1].split(", ", 1)[1]
            for mark in marks:
                if mark not in dice:
                    fail("%s reads %r, without %r" % (typed, heard.said[-1], mark))
            for sign in "~!*[]:;":
                if sign in dice:
                    fail("%s reads %r, with the sign %r" % (typed, heard.said[-1], sign))

        # A failed analysis says why, as a failed roll does.
        heard.said.clear()
        keys("ctrl+a")
        type_text("2d6+")
        keys("ctrl+Return")
        eventually(lambda: any(s.startswith("Cannot analyse: ") for s in heard.said),
                 "a failed analysis was not said; heard %s" % heard.said)
        keys("ctrl+a")
        type_text("4d6kh3")

        # The statistics window: the walked bar's chance is said.
        keys("ctrl+Return")
        eventually(lambda: frame_titled(app, "Statistics: 4d6kh3") is not None,
                 "no statistics window")
        subprocess.run(["xdotool", "search", "--name", "^Statistics: 4d6kh3$", "windowactivate",
                        "--sync"], check=False, stderr=subprocess.DEVNULL)
        graph = eventually(lambda: descendants(frame_titled(app, "Statistics: 4d6kh3"), "image"),
                           "no graph in the statistics window")[0]
        eventually(lambda: graph.getState().contains(pyatspi.STATE_FOCUSED),
                 "the graph does not have the keyboard")
        heard.said.clear()
        keys("Right")
        eventually(lambda: "Result 3, 0.077%, 1 of 1296 cases, 1 in 1296" in heard.said,
                 "Right did not say the first bar's chance; heard %s" % heard.said)
        keys("a")
        eventually(lambda: "At least each result. At least 3, 100%, 1296 of 1296 cases"
                 in heard.said, "A did not say the view; heard %s" % heard.said)

        # The menu's items: the chosen view is checked, and each key is the
        # item's shortcut, the third part of its key binding.
        keys("Menu", "Down", "Down")
        eventually(lambda: len(heard.menu_items) >= 2, "the menu's items were not focused")
        keys("Escape")
        first, second = heard.menu_items[0], heard.menu_items[1]
        if first != ("Exactly", False, ";;E") or second != ("At least", True, ";;A"):
            fail("the menu reads %s" % heard.menu_items)

        # The comparison window speaks as the single one does: each key says
        # the result and every expression's chance there, S the head to head,
        # F1 the keys; its description says which is better.
        for window in subprocess.run(["xdotool", "search", "--name", "^Kestrune$"],
                                     capture_output=True, text=True).stdout.split():
            subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False,
                           stderr=subprocess.DEVNULL)
        eventually(lambda: entry.getState().contains(pyatspi.STATE_FOCUSED),
                 "the entry does not have the keyboard again: %s" % heard.focused[-3:])
        keys("ctrl+a")
        type_text("2d20kh1+5;1d20+8")
        keys("ctrl+Return")
        title = "Statistics: 2d20kh1+5; 1d20+8"
        eventually(lambda: frame_titled(app, title) is not None, "no comparison window")
        subprocess.run(["xdotool", "search", "--name", "^Statistics: 2d20kh1", "windowactivate",
                        "--sync"], check=False, stderr=subprocess.DEVNULL)
        compared = eventually(lambda: descendants(frame_titled(app, title), "image"),
                              "no graph in the comparison window")[0]
        eventually(lambda: compared.getState().contains(pyatspi.STATE_FOCUSED),
                 "the comparison does not have the keyboard")
        description = compared.description
        if not description.startswith("2d20kh1+5 against 1d20+8, higher 49.30%, equal 4.89%,"
                                      " lower 45.81%. Average difference plus 0.32. "):
            fail("the comparison's description reads %r" % description)
        for figure in ("2d20kh1+5, range 6 to 25, average 18.82, most common 25",
                       "1d20+8, range 9 to 28, average 18.50"):
            if figure not in description:
                fail("the comparison's description lacks %r: %r" % (figure, description))
        for key, said in [
                ("Right", "Result 6. 2d20kh1+5, 0.25%, 1 of 400 cases, 1 in 400. 1d20+8, 0%, "
                          "0 of 20 cases"),
                ("End", "Result 28. 2d20kh1+5, 0%, 0 of 400 cases. 1d20+8, 5.00%, 1 of 20 cases"),
                ("Left", "Result 27. 2d20kh1+5, 0%, 0 of 400 cases. 1d20+8, 5.00%, "
                         "1 of 20 cases"),
                ("a", "At least each result. At least 27. 2d20kh1+5, 0%, 0 of 400 cases. "
                      "1d20+8, 10.00%, 2 of 20 cases"),
                ("m", None), ("e", None), ("f", None),
                ("s", "In 8000 cases. 2d20kh1+5 against 1d20+8, higher 49.30%"),
                ("F1", "Left and Right walk the results")]:
            heard.said.clear()
            keys(key)
            eventually(lambda: heard.said, "%s in the comparison said nothing" % key)
            if said is not None and not heard.said[-1].startswith(said):
                fail("%s in the comparison says %r" % (key, heard.said[-1]))

    run_while_listening(roll_and_walk)

    history = descendants(main_frame, "list")
    if len(history) != 1 or history[0].name != "History":
        fail("no history list")
    if history[0].childCount != 18:
        fail("the history offers %d items for 18 rolls" % history[0].childCount)
    states = history[0].getState()
    if not states.contains(pyatspi.STATE_MANAGES_DESCENDANTS):
        fail("the history does not manage its items")
    last = history[0].getChildAtIndex(17)
    if last is None or not last.name.startswith("4d6kh3, "):
        fail("the oldest record, out of view, reads %r" % (last and last.name))

    stats = frame_titled(app, "Statistics: 4d6kh3")
    if stats.getRoleName() != "frame":
        fail("the statistics window is a %s, not a frame" % stats.getRoleName())
    graphs = descendants(stats, "image")
    if len(graphs) != 1 or not graphs[0].description.startswith("Range 3 to 18, average 12.24"):
        fail("the graph's description lacks the figures: %r"
             % (graphs[0].description if graphs else None))
    print("atspi: the roll, the failed roll, the marks in words, a failed analysis, the"
          " keypad, typing from the history, the walked bar, the view, the menu, the"
          " comparison's keys and description, the history's items and the windows' roles are"
          " as a screen reader needs")


if __name__ == "__main__":
    main()
