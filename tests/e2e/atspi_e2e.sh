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
export KESTRUNE_PROGRAM=$program KESTRUNE_WORK=$work

# Everything that talks on the session bus runs inside it and ends with it.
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
  status=0
  timeout 90 /usr/bin/python3 "'"$here"'/atspi_client.py" || status=$?
  kill "$app" 2>/dev/null || true
  kill %1 %2 2>/dev/null || true
  exit "$status"
'
