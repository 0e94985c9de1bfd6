#!/usr/bin/env bash
# The real program read through the accessibility bus, as a screen reader
# reads it: a display of our own with a window manager, a session bus with
# the AT-SPI bus on it, and the program with Qt's bridge switched on before
# it starts. The checks themselves are in the client: atspi_client.py for
# what a screen reader hears, counting_client.py for a long analysis
# cancelled and quit (it reads the program's pid from $KESTRUNE_WORK/pid).
# Usage: atspi_e2e.sh PATH_TO_KESTRUNE [CLIENT]
set -euo pipefail

program=${1:?path to kestrune}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/display.sh" 1600x1200
export KESTRUNE_PROGRAM=$program KESTRUNE_WORK=$work KESTRUNE_E2E=$here
export KESTRUNE_CLIENT=${2:-atspi_client.py}

# Everything that talks on the session bus runs inside it and ends with it.
dbus-run-session -- bash -c '
  . "$KESTRUNE_E2E/accessibility_bus.sh"
  start_program
  timeout 90 /usr/bin/python3 "$KESTRUNE_E2E/$KESTRUNE_CLIENT"
'
