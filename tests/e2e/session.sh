# Sourced by the end-to-end tests: starts a display of our own and the real
# program on it, and gives the helpers the tests share. After it, `main` is
# the main window's id and `width`, `height`, `main_x`, `main_y` its geometry.
# Usage: . session.sh PATH_TO_KESTRUNE

program=${1:?path to kestrune}
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to ten seconds for a command to succeed.
eventually() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
windows_titled() { xdotool search --name "$1" 2>/dev/null | wc -l; }

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM
export KESTRUNE_THEME=light

"$program" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!

main=$(timeout 20 xdotool search --sync --name '^Kestrune$' | head -n 1) || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
width=$WIDTH height=$HEIGHT main_x=$X main_y=$Y
