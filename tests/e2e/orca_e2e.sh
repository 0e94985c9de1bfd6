#!/usr/bin/env bash
# What a blind player hears: the real program with Orca, the screen reader,
# on a display and accessibility bus of our own. Orca writes every text it
# speaks to its debug log, which orca_speech.py checks once Orca has ended.
# Usage: orca_e2e.sh PATH_TO_KESTRUNE
set -euo pipefail

program=${1:?path to kestrune}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/display.sh" 1600x1200
export KESTRUNE_PROGRAM=$program KESTRUNE_WORK=$work KESTRUNE_E2E=$here
# Orca with its default settings, none of the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Orca's log written line by line, so that a hard stop loses none of it.
site=$(/usr/bin/python3 -m site --user-site)
mkdir -p "$site"
cp "$here/orca_log_lines.py" "$site/usercustomize.py"
export KESTRUNE_ORCA_LOG=$work/orca.log

# Orca is there before the program, as it is for a player who needs it.
dbus-run-session -- bash -c '
  . "$KESTRUNE_E2E/accessibility_bus.sh"
  # Without a braille display, braille would only wait on a connection.
  orca --replace --disable braille --debug-file="$KESTRUNE_WORK/orca.log" >"$KESTRUNE_WORK/orca.out" 2>&1 &
  orca=$!
  sleep 3
  start_program
  status=0
  timeout 90 /usr/bin/python3 "$KESTRUNE_E2E/orca_speech.py" drive || status=$?
  # Orca writes out the rest of its log as it ends.
  kill "$orca" 2>/dev/null || true
  wait "$orca" 2>/dev/null || true
  exit "$status"
'
/usr/bin/python3 "$here/orca_speech.py" check "$work/orca.log"
