"""What Orca speaks while the program is used from the keyboard, checked
against its debug log: how many words a bar takes, what opening a window
says, the marks of a roll, a failed analysis and the keys of the help.

`orca_speech.py drive` presses the keys, a step at a time; Orca writes its
log in blocks, so `orca_speech.py check LOG` reads it once Orca has ended.
A word is what the speech synthesiser says as one: a run of letters and
digits, or a sign that Orca names aloud at its punctuation level ("colon",
"percent"). Exits 1 with a message on the first failure."""

import json
import re
import subprocess
import sys
import time

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)' ?\{'established': (?:True|False)\}\s*$")

# Run in a process of its own, after the program and Orca have ended:
# Orca's modules bring the accessibility library with them.
WORDS = r"""
import json, re, sys
from orca import chnames, punctuation_settings, settings
style = settings.verbalizePunctuationStyle
said = []
for part in re.findall(r"[^\W_]+(?:[.][^\W_]+)*|[^\w\s]|_", sys.stdin.read()):
    if re.fullmatch(r"[^\W_]+(?:[.][^\W_]+)*", part):
        said.append(part)
        continue
    try:
        level, _ = punctuation_settings.getPunctuationInfo(part)
    except Exception:
        continue
    if level >= style:
        said += chnames.getCharacterName(part).split()
print(json.dumps(said))
"""


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def words(text):
    """The words the synthesiser says for `text` at Orca's punctuation level."""
    out = subprocess.run(["/usr/bin/python3", "-c", WORDS], input=text, capture_output=True,
                         text=True, check=True, timeout=30)
    return json.loads(out.stdout)


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--delay", "60", name], check=True)
        time.sleep(0.3)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "60", text], check=True)


def activate(title):
    subprocess.run(["xdotool", "search", "--sync", "--name", title, "windowactivate", "--sync"],
                   check=False, stderr=subprocess.DEVNULL, timeout=30)
    time.sleep(1.5)


def drive():
    activate("^Kestrune$")
    type_text("3d6")
    keys("ctrl+Return")
    time.sleep(2.5)
    keys("Right")
    time.sleep(1.5)
    keys("F1")
    time.sleep(1.5)
    keys("Escape")
    activate("^Kestrune$")
    keys("ctrl+a")
    type_text("3d1>=1")
    keys("Return")
    time.sleep(1.5)
    keys("Tab")
    time.sleep(1)
    keys("Tab")
    time.sleep(1)
    keys("Right")
    time.sleep(1)
    keys("shift+Tab", "shift+Tab")
    time.sleep(1)
    keys("ctrl+a")
    type_text("2d6+")
    keys("ctrl+Return")
    time.sleep(1.5)


def check(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        said = [m.group(1) for m in map(SPEECH.search, f) if m]

    def first(pattern, what, after=0):
        for i in range(after, len(said)):
            if re.search(pattern, said[i]):
                return i, said[i]
        fail("%s; Orca said %s" % (what, said[after:]))

    # Opening the statistics says the title, range, average and most common.
    at, _ = first(r"^Statistics: 3d6 frame", "the window's title was not said")
    at, opened = first(r"^Range ", "the window's figures were not said", at)
    if opened != "Range 3 to 18, average 10.50, most common 10. S for more, F1 for the keys.":
        fail("opening the window says %r" % opened)

    # The first bar in no more than 15 words, all that Orca says included.
    at, bar = first(r"Result 3", "Right did not say the first bar", at)
    count = len(words(bar))
    if count > 15:
        fail("the first bar takes %d words: %r" % (count, bar))
    at, help_text = first(r"walk the bars", "F1 said no keys", at)
    if len(words(help_text)) >= 40:
        fail("F1 takes %d words: %r" % (len(words(help_text)), help_text))

    # The marks of a roll are words, and a pool's result its successes.
    at, rolled = first(r"Rolled 3d1", "the roll was not said", at)
    if not rolled.endswith("1 success, 1 success, 1 success, 3 successes."):
        fail("the pool reads %r" % rolled)

    # The history reads its row with the marks in words; Tab goes on to the
    # keypad, whose keys are said by what they do.
    at, _ = first(r"^3d1>=1, 1 success, 1 success, 1 success, 3 successes", "the row was not read",
                  at)
    at, _ = first(r"^Keep highest push button", "Tab did not reach the keypad", at)
    at, _ = first(r"^Die push button", "Right did not go to the next key", at)

    # A failed analysis says why.
    first(r"Cannot analyse: ", "a failed analysis was not said", at)
    print("orca: 3d6's first bar is %d words (%r), F1 %d; the window's opening, a pool's marks,"
          " the keypad's keys and a failed analysis are said" % (count, bar, len(words(help_text))))


if __name__ == "__main__":
    if sys.argv[1:2] == ["drive"]:
        drive()
    elif sys.argv[1:2] == ["check"] and len(sys.argv) == 3:
        check(sys.argv[2])
    else:
        fail("usage: orca_speech.py drive | check LOG")
