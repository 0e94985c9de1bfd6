# Sourced, inside a session bus of our own (dbus-run-session), by the
# end-to-end tests that read the program as a screen reader does: starts a
# window manager and the AT-SPI bus, and returns once a client can reach the
# bus. `start_program` then starts the program with Qt's bridge switched on;
# its pid is in `app` and in $KESTRUNE_WORK/pid. Whatever started here ends
# when the shell does, with the shell's status.
# Needs KESTRUNE_PROGRAM and KESTRUNE_WORK.
set -euo pipefail
# The clients import their shared module from the source tree; leave no
# compiled copy there.
export PYTHONDONTWRITEBYTECODE=1

app=""
openbox >"$KESTRUNE_WORK/openbox.log" 2>&1 &
window_manager=$!
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$KESTRUNE_WORK/at-spi.log" 2>&1 &
accessibility_bus=$!
trap 'kill $app "$window_manager" "$accessibility_bus" 2>/dev/null || true' EXIT

for _ in $(seq 50); do
  /usr/bin/python3 -c "import pyatspi; pyatspi.Registry.getDesktop(0)" 2>/dev/null && break
  sleep 0.1
done

start_program() {
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$KESTRUNE_PROGRAM" >"$KESTRUNE_WORK/stdout" 2>&1 &
  app=$!
  echo "$app" >"$KESTRUNE_WORK/pid"
}
