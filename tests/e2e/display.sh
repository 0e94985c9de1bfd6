# Sourced by the end-to-end tests: a display of our own, SCREEN pixels, for
# the real program in the light theme. It sets `work`, a folder removed at
# exit, and DISPLAY; a test that starts programs of its own defines
# `stop_programs`, which the exit calls before the display ends.
# Usage: . display.sh SCREEN   (as 1600x1200)

screen=${1:?screen size, as 1600x1200}
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if declare -F stop_programs >/dev/null; then stop_programs; fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free number and writes it to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM
export KESTRUNE_THEME=light
