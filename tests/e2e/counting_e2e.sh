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
export KESTRUNE_PROGRAM=$program KESTRUNE_WORK=$work

dbus-run-session -- bash -c '
  set -euo pipefail
  openbox >"$KESTRUNE_WORK/openbox.log" 2>&1 &
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$KESTRUNE_WORK/at-spi.log" 2>&1 &
  for _ in $(seq 50); do
    /usr/bin/python3 -c "import pyatspi; pyatspi.Registry.getDesktop(0)" 2>/dev/null && break
    sleep 0.1
  done
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$KESTRUNE_PROGRAM" >"$KESTRUNE_WORK/stdout" 2>&1 &
  app=$!
  echo "$app" >"$KESTRUNE_WORK/pid"
  status=0
  timeout 90 /usr/bin/python3 "'"$here"'/counting_client.py" || status=$?
  kill "$app" 2>/dev/null || true
  kill %1 %2 2>/dev/null || true
  exit "$status"
'
