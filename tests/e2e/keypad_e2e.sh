#!/usr/bin/env bash
# Drives the real program in a real X server: types into the entry, presses
# keypad buttons with pointer events, uses the keyboard shortcuts, and checks
# the windows that appear.
# Usage: keypad_e2e.sh PATH_TO_KESTRUNE
set -euo pipefail

. "$(dirname "$0")/session.sh" "$@"
[ "$width" = 400 ] && [ "$height" = 600 ] || fail "main window is ${width}x${height}, not 400x600"

# Where the keypad's cells are: the lower pane below the divider, cells
# 1.5 times as wide as high, seven rows, five columns, hung from the top-left.
pane_top=$(awk -v h="$height" 'BEGIN { printf "%d", h / 2 + 2 }')
read -r cell_w cell_h <<<"$(awk -v w="$width" -v h="$((height - pane_top))" 'BEGIN {
  cw = w / 5; ch = cw / 1.5
  if (7 * ch > h) { ch = h / 7; cw = ch * 1.5 }
  printf "%f %f", cw, ch }')"
tap() {  # row column, counted from 1
  local x y
  x=$(awk -v c="$2" -v w="$cell_w" -v X="$main_x" 'BEGIN { printf "%d", X + (c - 0.5) * w }')
  y=$(awk -v r="$1" -v h="$cell_h" -v Y="$main_y" -v t="$pane_top" 'BEGIN { printf "%d", Y + t + (r - 0.5) * h }')
  xdotool mousemove --sync "$x" "$y" click 1
  sleep 0.3
}

# Type into the entry, then finish the expression on the keypad: 3 (row 5,
# column 3) and d6 (row 1, column 4) give 3d6 after the typed nothing.
xdotool mousemove --sync "$((main_x + 200))" "$((main_y + 20))" click 1
xdotool type --delay 50 "2+"
tap 6 5   # ROLL: 2+ is rejected, nothing opens
tap 4 5   # C
tap 5 3   # 3
tap 1 4   # d6
tap 5 5   # the bar chart: opens "Statistics: 3d6" and rolls
stats=$(timeout 10 xdotool search --sync --name '^Statistics: 3d6$' | head -n 1) || fail "no statistics window"
eval "$(xdotool getwindowgeometry --shell "$stats")"
[ "$WIDTH" = 900 ] && [ "$HEIGHT" = 550 ] || fail "statistics window is ${WIDTH}x${HEIGHT}"
# There is no window manager: move it off the main window by hand.
xdotool windowmove --sync "$stats" 420 0

# A second analysis opens a second, independent window.
tap 5 5
eventually test "$(windows_titled '^Statistics: 3d6$')" = 2 \
  || fail "expected two statistics windows, found $(windows_titled '^Statistics: 3d6$')"
for window in $(xdotool search --name '^Statistics: 3d6$'); do
  xdotool windowmove --sync "$window" 420 0
done

# An expression that the statistics reject but the roll accepts: the
# failure line on standard output, no new window.
tap 4 5           # C
tap 6 4           # -
tap 5 1           # 1
tap 5 5           # the bar chart
eventually grep -qx 'Error calculating statistics: unexpected character: -' "$work/stdout" \
  || fail "no failure line on stdout: $(cat "$work/stdout")"
[ "$(windows_titled '^Statistics: ')" = 2 ] || fail "a rejected analysis opened a window"

# By keyboard. The history pane as it looks now, to tell whether a row was
# added.
history_shot() {
  import -window root -crop "${width}x$((pane_top - 80))+$main_x+$((main_y + 70))" "$work/$1.png"
}
same_image() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" = 0 ]; }
entry_text() {  # what the entry holds, through the clipboard
  xdotool key --clearmodifiers ctrl+a ctrl+c
  sleep 0.2
  xclip -o -selection clipboard 2>/dev/null || true
}
xdotool mousemove --sync "$((main_x + 200))" "$((main_y + 20))" click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 50 "2d6+1"
sleep 0.3
history_shot before
# Ctrl+Enter analyses without rolling: one new window, no new row.
xdotool key --clearmodifiers ctrl+Return
eventually test "$(windows_titled '^Statistics: 2d6\+1$')" = 1 \
  || fail "Ctrl+Return opened $(windows_titled '^Statistics: 2d6\+1$') windows for 2d6+1"
[ "$(windows_titled '^Statistics: ')" = 3 ] || fail "expected three statistics windows in all"
xdotool windowmove --sync "$(xdotool search --name '^Statistics: 2d6\+1$')" 420 0
xdotool windowfocus --sync "$main"
sleep 0.3
history_shot after_analysis
same_image before after_analysis || fail "Ctrl+Return added a history row"
# Enter rolls it, and the pane shows the new row.
xdotool key --clearmodifiers Return
sleep 0.3
history_shot after_roll
! same_image before after_roll || fail "Enter added no history row"

# Up brings the expression back; Down the text that was being typed.
xdotool key --clearmodifiers ctrl+a BackSpace
xdotool type --delay 50 "4"
xdotool key --clearmodifiers Up
[ "$(entry_text)" = "2d6+1" ] || fail "Up gave \"$(entry_text)\", not 2d6+1"
xdotool key --clearmodifiers End Down
[ "$(entry_text)" = "4" ] || fail "Down gave \"$(entry_text)\", not the draft 4"

# Ctrl+Q closes every window, and the program ends.
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$app_pid" 2>/dev/null || fail "the program still runs after Ctrl+Q"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""

echo "keypad end to end: 1 passed, 0 failed"
