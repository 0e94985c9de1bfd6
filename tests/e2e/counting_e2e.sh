#!/usr/bin/env bash
# A long analysis in the real program, read through the accessibility bus:
# its window says it is counting, as a progress bar, Escape cancels it and
# the program goes on; Ctrl+Q during another ends the program at once. The
# checks themselves are in counting_client.py.
# Usage: counting_e2e.sh PATH_TO_KESTRUNE
set -euo pipefail

program=${1:?path to kestrune}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/display.sh" 1600x1200
export KESTRUNE_PROGRAM=$program KESTRUNE_WORK=$work KESTRUNE_E2E=$here

# The client reads the program's pid from $KESTRUNE_WORK/pid, to see it end.
dbus-run-session -- bash -c '
  . "$KESTRUNE_E2E/accessibility_bus.sh"
  start_program
  timeout 90 /usr/bin/python3 "$KESTRUNE_E2E/counting_client.py"
'
