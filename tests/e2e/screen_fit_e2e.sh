#!/usr/bin/env bash
# The real program on a 1600 x 1000 screen with a window manager, at the
# scale factors 1, 1.25, 1.5 and 2: the main window, the statistics window
# and the comparison window lie on the screen, every key of the keypad is
# on it (ROLL, the last, whole), and no hairline of the window shows
# between the keys.
# Usage: screen_fit_e2e.sh PATH_TO_KESTRUNE
set -euo pipefail

program=${1:?path to kestrune}
app_pid="" wm_pid=""
stop_programs() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
}
screen_w=1600 screen_h=1000
. "$(dirname "$0")/display.sh" "${screen_w}x${screen_h}"
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 0.5

# The light theme's colours: ROLL's, the other keys' and the window's.
primary="srgb(47,111,235)"
button="srgb(227,230,235)"
background="srgb(245,246,248)"

# WxH+X+Y of the pixels of one colour in a shot, or nothing.
box_of() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format "%@" info: 2>/dev/null \
    | grep -v '^0x0' || true
}

# Fails unless a window's frame lies on the screen.
on_screen() {  # window name
  local id
  id=$(timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -n 1) \
    || fail "at $scale no window $1"
  sleep 0.5
  eval "$(xwininfo -id "$id" | awk '
    /Absolute upper-left X/ { print "wx=" $4 } /Absolute upper-left Y/ { print "wy=" $4 }
    /Width:/ { print "ww=" $2 } /Height:/ { print "wh=" $2 }')"
  # The frame's decorations lie above and around the client area.
  local frame
  frame=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  local left=0 right=0 top=0 bottom=0
  [ -n "$frame" ] && IFS=, read -r left right top bottom <<<"$frame"
  [ $((wx - left)) -ge 0 ] && [ $((wy - top)) -ge 0 ] \
    && [ $((wx + ww + right)) -le "$screen_w" ] && [ $((wy + wh + bottom)) -le "$screen_h" ] \
    || fail "at $scale the window $1 runs off the screen: ${ww}x${wh}+${wx}+${wy}, frame $frame"
  window_id=$id
}

for scale in 1 1.25 1.5 2; do
  QT_SCALE_FACTOR=$scale "$program" >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
  on_screen '^Kestrune$'
  main=$window_id main_x=$wx main_y=$wy main_w=$ww main_h=$wh
  sleep 0.5
  # The window's own area as the screen shows it.
  import -window root -crop "${main_w}x${main_h}+${main_x}+${main_y}" +repage "$work/main.png"

  # ROLL, the last key, whole inside the window, which is on the screen:
  # every key is on the screen.
  roll=$(box_of "$work/main.png" "$primary")
  [ -n "$roll" ] || fail "at $scale no ROLL on the screen"
  IFS='x+' read -r rw rh rx ry <<<"$roll"
  [ "$rh" -ge 20 ] && [ "$rw" -ge 30 ] || fail "at $scale ROLL is $roll"
  [ $((ry + rh)) -lt "$main_h" ] && [ $((rx + rw)) -le "$main_w" ] \
    || fail "at $scale ROLL ($roll) reaches the edge of the main window (${main_w}x${main_h}): cut"

  # The keys from the first to ROLL: no pixel of the window between them.
  keys=$(box_of "$work/main.png" "$button")
  IFS='x+' read -r kw kh kx ky <<<"$keys"
  grid="$((rx + rw - kx))x$((ry + rh - ky))+$kx+$ky"
  seams=$(convert "$work/main.png" -crop "$grid" +repage -fill black +opaque "$background" \
    -fill white -opaque "$background" -format "%[fx:round(mean*w*h)]" info:)
  [ "$seams" = 0 ] || fail "at $scale $seams pixels of the window show between the keys ($grid)"

  # The statistics and the comparison window, from the entry.
  xdotool mousemove --sync "$((main_x + main_w / 2))" "$((main_y + 10))" click 1
  xdotool type --delay 30 "3d6"
  xdotool key --clearmodifiers ctrl+Return
  on_screen '^Statistics: 3d6$'
  xdotool key --window "$window_id" Escape 2>/dev/null || true
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool mousemove --sync "$((main_x + main_w / 2))" "$((main_y + 10))" click 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "2d20kh1+5; 1d20+8"
  xdotool key --clearmodifiers ctrl+Return
  on_screen '^Statistics: 2d20kh1\+5; 1d20\+8$'

  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
done

echo "screen fit end to end: 1 passed, 0 failed"
