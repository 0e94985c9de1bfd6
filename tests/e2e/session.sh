# Sourced by the end-to-end tests: starts a display of our own and the real
# program on it, and gives the helpers the tests share. After it, `main` is
# the main window's id and `width`, `height`, `main_x`, `main_y` its geometry.
# Usage: . session.sh PATH_TO_KESTRUNE

program=${1:?path to kestrune}
app_pid=""
stop_programs() { [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true; }
. "$(dirname "${BASH_SOURCE[0]}")/display.sh" 1280x1024

# Waits up to ten seconds for a command to succeed.
eventually() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
windows_titled() { xdotool search --name "$1" 2>/dev/null | wc -l; }

"$program" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!

main=$(timeout 20 xdotool search --sync --name '^Kestrune$' | head -n 1) || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
width=$WIDTH height=$HEIGHT main_x=$X main_y=$Y
