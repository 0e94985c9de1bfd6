#!/usr/bin/env bash
# The real program read through the accessibility bus, as a screen reader
# reads it: a display of our own with a window manager, a session bus with
# the AT-SPI bus on it, and the program with Qt's bridge switched on before
# it starts. The checks themselves are in atspi_client.py.
# Usage: atspi_e2e.sh PATH_TO_KESTRUNE
set -euo pipefail

program=${1:?path to kestrune}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/display.sh" 1600x1200
export KESTRUNE_PROGRAM=$program KESTRUNE_WORK=$work KESTRUNE_E2E=$here

# Everything that talks on the session bus runs inside it and ends with it.
dbus-run-session -- bash -c '
  . "$KESTRUNE_E2E/accessibility_bus.sh"
  start_program
  timeout 90 /usr/bin/python3 "$KESTRUNE_E2E/atspi_client.py"
'
