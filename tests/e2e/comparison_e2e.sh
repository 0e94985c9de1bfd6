#!/usr/bin/env bash
# Drives the comparison window of the real program in a real X server: types
# two expressions separated by ';', opens their comparison with Ctrl+Return,
# hovers a slot and reads its tip, checks each expression's colour, copies
# the table with Ctrl+C and reads the clipboard, and closes with Escape.
# Usage: comparison_e2e.sh PATH_TO_KESTRUNE
set -euo pipefail

. "$(dirname "$0")/session.sh" "$@"

xdotool mousemove --sync "$((main_x + 200))" "$((main_y + 20))" click 1
xdotool type --delay 50 "2d6; 3d6"
xdotool key ctrl+Return
stats=$(timeout 10 xdotool search --sync --name '^Statistics: 2d6; 3d6$' | head -n 1) \
  || fail "no comparison window"
[ "$(windows_titled '^Statistics: ')" = 1 ] || fail "more than one window opened"
xdotool windowmove --sync "$stats" 300 300
eval "$(xdotool getwindowgeometry --shell "$stats")"
[ "$WIDTH" = 900 ] && [ "$HEIGHT" = 550 ] || fail "comparison window is ${WIDTH}x${HEIGHT}"
grep -q . "$work/stdout" && fail "the program printed: $(cat "$work/stdout")"

# Slots for 2 to 18, 744/17 wide; 7 is the sixth.
slot_x() { awk -v i="$1" -v half="$2" 'BEGIN { w = 744 / 17; printf "%d", 102 + i * (w + 2) + half * w / 2 + w / 4 }'; }
xdotool mousemove --sync --window "$stats" "$(slot_x 5 0)" 400
tip=$(timeout 10 xdotool search --sync --name '^Result 7' | head -n 1) || fail "no tip over the slot of 7"
expected_tip=$'Result 7\n2d6: 6 of 36 cases: 16.67%\n3d6: 15 of 216 cases: 6.94% (1 in 14.4)'
[ "$(xdotool getwindowname "$tip")" = "$expected_tip" ] \
  || fail "tip over 7 reads: $(xdotool getwindowname "$tip")"

# Near the axis in the slot of 10: 2d6's bar in the first half, 3d6's in
# the second, each in its own colour of the light variant.
xdotool mousemove --sync --window "$stats" 5 540
pixel() {
  import -window "$stats" "$work/shot.png"
  convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:
}
[ "$(pixel "$(slot_x 8 0)" 465)" = "srgb(0,114,178)" ] || fail "2d6 is drawn in $(pixel "$(slot_x 8 0)" 465)"
[ "$(pixel "$(slot_x 8 1)" 465)" = "srgb(213,94,0)" ] || fail "3d6 is drawn in $(pixel "$(slot_x 8 1)" 465)"

xdotool windowfocus --sync "$stats"
xdotool key ctrl+c
expected_table=$'value\t2d6 cases\t2d6 percent\t2d6 at least\t2d6 at most\t3d6 cases\t3d6 percent\t3d6 at least\t3d6 at most
2\t1\t2.78%\t100%\t2.78%\t0\t0%\t100%\t0%
3\t2\t5.56%\t97.22%\t8.33%\t1\t0.46%\t100%\t0.46%
4\t3\t8.33%\t91.67%\t16.67%\t3\t1.39%\t99.54%\t1.85%
5\t4\t11.11%\t83.33%\t27.78%\t6\t2.78%\t98.15%\t4.63%
6\t5\t13.89%\t72.22%\t41.67%\t10\t4.63%\t95.37%\t9.26%
7\t6\t16.67%\t58.33%\t58.33%\t15\t6.94%\t90.74%\t16.20%
8\t5\t13.89%\t41.67%\t72.22%\t21\t9.72%\t83.80%\t25.93%
9\t4\t11.11%\t27.78%\t83.33%\t25\t11.57%\t74.07%\t37.50%
10\t3\t8.33%\t16.67%\t91.67%\t27\t12.50%\t62.50%\t50.00%
11\t2\t5.56%\t8.33%\t97.22%\t27\t12.50%\t50.00%\t62.50%
12\t1\t2.78%\t2.78%\t100%\t25\t11.57%\t37.50%\t74.07%
13\t0\t0%\t0%\t100%\t21\t9.72%\t25.93%\t83.80%
14\t0\t0%\t0%\t100%\t15\t6.94%\t16.20%\t90.74%
15\t0\t0%\t0%\t100%\t10\t4.63%\t9.26%\t95.37%
16\t0\t0%\t0%\t100%\t6\t2.78%\t4.63%\t98.15%
17\t0\t0%\t0%\t100%\t3\t1.39%\t1.85%\t99.54%
18\t0\t0%\t0%\t100%\t1\t0.46%\t0.46%\t100%'
clipboard() { timeout 5 xclip -selection clipboard -o 2>/dev/null; }
eventually test "$(clipboard)" = "$expected_table" || fail "the clipboard holds: $(clipboard)"

xdotool key Escape
eventually test "$(windows_titled '^Statistics: ')" = 0 || fail "Escape left the window open"
kill -0 "$app_pid" || fail "the program ended"

echo "comparison end to end: 1 passed, 0 failed"
