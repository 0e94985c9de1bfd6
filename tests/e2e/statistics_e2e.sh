#!/usr/bin/env bash
# Drives the statistics window of the real program in a real X server: opens
# the window of 2d6 from the keypad, hovers a bar and reads its tip, switches
# to the At least view with A, copies the table with Ctrl+C and reads the
# clipboard, and closes the window with Escape.
# Usage: statistics_e2e.sh PATH_TO_KESTRUNE
set -euo pipefail

. "$(dirname "$0")/session.sh" "$@"

# The bar chart key of the keypad: row 5, column 5 of the lower pane, whose
# cells are 1.5 times as wide as high, seven rows and five columns.
read -r chart_x chart_y <<<"$(awk -v w="$width" -v h="$height" -v X="$main_x" -v Y="$main_y" 'BEGIN {
  top = int(h / 2 + 2); cw = w / 5; ch = cw / 1.5
  if (7 * ch > h - top) { ch = (h - top) / 7; cw = ch * 1.5 }
  printf "%d %d", X + 4.5 * cw, Y + top + 4.5 * ch }')"

xdotool mousemove --sync "$((main_x + 200))" "$((main_y + 20))" click 1
xdotool type --delay 50 "2d6"
xdotool mousemove --sync "$chart_x" "$chart_y" click 1
stats=$(timeout 10 xdotool search --sync --name '^Statistics: 2d6$' | head -n 1) \
  || fail "no statistics window"
# There is no window manager: put the window clear of the main window by hand.
xdotool windowmove --sync "$stats" 300 300
eval "$(xdotool getwindowgeometry --shell "$stats")"
[ "$WIDTH" = 900 ] && [ "$HEIGHT" = 550 ] || fail "statistics window is ${WIDTH}x${HEIGHT}"

# The pointer over the bar of 7, the sixth of eleven bars 756/11 wide.
read -r bar_x <<<"$(awk 'BEGIN { w = 756 / 11; printf "%d", 102 + 5 * (w + 2) + w / 2 }')"
xdotool mousemove --sync --window "$stats" "$bar_x" 400
tip=$(timeout 10 xdotool search --sync --name '^Result 7' | head -n 1) || fail "no tip over the bar of 7"
expected_tip=$'Result 7\n6 of 36 cases: 16.67%\nAt least 7: 58.33%\nAt most 7: 58.33%'
[ "$(xdotool getwindowname "$tip")" = "$expected_tip" ] \
  || fail "tip over 7 reads: $(xdotool getwindowname "$tip")"

# The colour of the drawing at a point of the statistics window.
pixel() {
  import -window "$stats" "$work/shot.png"
  convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:
}
# Near the top of the axis above the first bar, 2, whose chance is 2.78%:
# background in the default view; at least 2 is 100%, a bar up to the top.
first_bar_x=$(awk 'BEGIN { printf "%d", 102 + 756 / 22 }')
[ "$(pixel "$first_bar_x" 80)" = "srgb(20,20,20)" ] || fail "the first bar reaches the top at first"

xdotool windowfocus --sync "$stats"
xdotool key a
eventually test "$(pixel "$first_bar_x" 80)" = "srgb(100,180,255)" \
  || fail "A did not show the At least view: $(pixel "$first_bar_x" 80)"

xdotool key ctrl+c
expected_table=$'value\tcases\tpercent\tat least\tat most
2\t1\t2.78%\t100%\t2.78%
3\t2\t5.56%\t97.22%\t8.33%
4\t3\t8.33%\t91.67%\t16.67%
5\t4\t11.11%\t83.33%\t27.78%
6\t5\t13.89%\t72.22%\t41.67%
7\t6\t16.67%\t58.33%\t58.33%
8\t5\t13.89%\t41.67%\t72.22%
9\t4\t11.11%\t27.78%\t83.33%
10\t3\t8.33%\t16.67%\t91.67%
11\t2\t5.56%\t8.33%\t97.22%
12\t1\t2.78%\t2.78%\t100%'
clipboard() { timeout 5 xclip -selection clipboard -o 2>/dev/null; }
eventually test "$(clipboard)" = "$expected_table" || fail "the clipboard holds: $(clipboard)"

xdotool key Escape
eventually test "$(windows_titled '^Statistics: ')" = 0 || fail "Escape left the window open"
[ "$(xdotool search --onlyvisible --name "^Kestrune$" | wc -l)" = 1 ] || fail "the main window went with it"
kill -0 "$app_pid" || fail "the program ended"

echo "statistics end to end: 1 passed, 0 failed"
