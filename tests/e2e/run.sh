#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End to end on a real X server: starts the built program on Xvfb, finds its
# window from outside, checks its size and place and the colour of the
# countdown, freezes the program across a colour change and checks that the
# countdown is right again at once, then edits Monday's first period end in
# the schedule editor and checks the schedule file on disk, and lets today
# follow Monday's timetable from the context menu. Then, started again with
# 大小=3 in the file: the 3x window in the corner, 4x chosen from the menu
# and its digits measured, the full screen from the menu with its digits
# measured, and back to the 4x window with Esc.
#
# usage: run.sh PATH/TO/Kavrel [--framed | --late-wm]
# With --framed, a window manager frames the window and only its placement is
# checked: the frame's right edge on the screen's, its bottom 30 pixels above.
# With --late-wm the window manager starts 1.5 s after the window shows (a
# login's autostart racing the desktop), and the frame must be in that place
# within a second of the window manager being up, and stay there.
# Exits 77 (skipped) when no X server can be started here.
set -euo pipefail

program=$1
framed=${2:-}
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

tools="Xvfb xdotool xprop import convert iconv"
[ -n "$framed" ] && tools="$tools openbox"
for tool in $tools; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

work=$(mktemp -d)
xvfb_pid=
kavrel_pid=
wm_pid=
cleanup() {
    [ -n "$kavrel_pid" ] && kill "$kavrel_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A screen of its own, on a free display number.
. "$(dirname "$0")/xserver.sh"
start_xvfb "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE

start_wm() {
    openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
}
[ "$framed" = --framed ] && start_wm

# The program runs from a folder of its own, with a schedule whose first
# period ends 5 minutes 15 seconds from now on every weekday, so that after
# its first tick the countdown must be yellow.
cp "$program" "$work/Kavrel"
now=$(date +%s)
end=$((now + 315))
check_colour=yes
[ "$(date -d "@$end" +%j)" = "$(date -d "@$now" +%j)" ] || check_colour=
end_text=$(date -d "@$end" +%-H:%M:%S)
{
    for row in 0 1 2 3 4 5 6; do
        printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$end_text"
    done
} >"$work/Kavrel.ini"

(cd / && exec "$work/Kavrel") >"$work/kavrel.log" 2>&1 &
kavrel_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velnori$' | head -n 1) \
    || fail "no window titled Velnori appeared: $(cat "$work/kavrel.log")"

# On a black screen, everything that is not black is the framed window:
# "w h x y" of it as drawn.
drawn() {
    import -window root "$work/screen.png"
    convert "$work/screen.png" -trim -format '%w %h %X %Y' info: | tr -d +
}
in_place() { [ $((x + w)) = 800 ] && [ $((y + h)) = 570 ] && [ "$h" -gt 34 ]; }

if [ -n "$framed" ]; then
    if [ "$framed" = --late-wm ]; then
        sleep 1.5
        start_wm
        since=$(date +%s%N)
        # Screenshots for a second, then one more.
        while :; do
            read -r w h x y <<<"$(drawn)"
            in_place && break
            [ $(($(date +%s%N) - since)) -lt 1000000000 ] || { read -r w h x y <<<"$(drawn)"; break; }
            sleep 0.05
        done
        in_place || fail "a second after the window manager came up, the framed window is ${w}x$h at $x,$y, not against the right edge and 30 pixels above the bottom"
        echo "framed by a late window manager, in place within $((($(date +%s%N) - since) / 1000000)) ms: ${w}x$h at $x,$y"
        sleep 1.5
        read -r w h x y <<<"$(drawn)"
    else
        for _ in $(seq 100); do
            read -r w h x y <<<"$(drawn)"
            in_place && break
            sleep 0.1
        done
    fi
    [ $((x + w)) = 800 ] && [ $((y + h)) = 570 ] \
        || fail "framed window ${w}x$h at $x,$y: not against the right edge and 30 pixels above the bottom"
    [ "$h" -gt 34 ] || fail "the window manager drew no frame"
    echo "framed window ${w}x$h at $x,$y"
    echo "PASS"
    exit 0
fi

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 174 ] && [ "$HEIGHT" = 34 ] || fail "client area is ${WIDTH}x$HEIGHT, not 174x34"
# No window manager here, so no frame: the client area is the outer size.
[ "$X" = $((800 - 174)) ] && [ "$Y" = $((600 - 34 - 30)) ] \
    || fail "window at $X,$Y, not in the bottom-right corner (626,536)"
echo "window $window: ${WIDTH}x$HEIGHT at $X,$Y"
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "the window carries no 32 x 32 icon"

# The field's background, from a screenshot.
field_colour() {
    import -window root "$work/screen.png"
    countdown_colour "$work/screen.png" "$X" "$Y"
}
if [ -n "$check_colour" ]; then
    colour=
    for _ in $(seq 50); do
        colour=$(field_colour)
        [ "$colour" = "#FFFF00" ] && break
        sleep 0.1
    done
    [ "$colour" = "#FFFF00" ] || fail "countdown field is $colour, not yellow, with the period ending at $end_text"
    echo "countdown field is yellow, period ends at $end_text"

    # Frozen for 8 seconds from about 5:05 before the end: the ticks of that
    # time are lost. Counting on from where it stopped, the field would stay
    # yellow; right again, it is red within a second of the program going on.
    while [ $((end - $(date +%s))) -gt 305 ]; do sleep 0.05; done
    left=$((end - $(date +%s)))
    [ "$left" -ge 302 ] || fail "the program took too long to start: $left s left, too few for the freeze"
    kill -STOP "$kavrel_pid"
    sleep 8
    kill -CONT "$kavrel_pid"
    continued=$(date +%s%N)
    colour=
    while [ $(($(date +%s%N) - continued)) -lt 1000000000 ]; do
        colour=$(field_colour)
        [ "$colour" = "#FF0000" ] && break
    done
    [ "$colour" = "#FF0000" ] || fail "countdown field is $colour, not red, a second after an 8-second freeze from $left s before the end"
    echo "countdown field is red within a second of an 8-second freeze from $left s before the end"
else
    echo "period end would fall past midnight; colour not checked"
fi

# The schedule editor: open it, choose Monday, type 7:50:00 over the whole of
# the first period end (8:45:00), set the second to 9:55:00 section by
# section, save, answer the message, close.
xdotool mousemove --window "$window" 156 16 click 1
dialog=$(appear '^设置$') || fail "the schedule editor did not open"
xdotool key Down
xdotool key Tab ctrl+a
xdotool type 7:50:00
# Tab takes it and moves on to 第2节's hours; each full section moves on to
# the next by itself.
xdotool key Tab
xdotool type 095500
xdotool mousemove --window "$dialog" 51 402 click 1
appear '^Kavrel$' >/dev/null || fail "no confirmation after saving"
xdotool key Return
gone '^Kavrel$' || fail "the confirmation did not close"
xdotool mousemove --window "$dialog" 119 402 click 1
gone '^设置$' || fail "the schedule editor did not close"

# Monday's section in the file, in GBK, now holds the new time and all twelve keys.
LC_ALL=C grep -q $'\xb5\xda0\xbd\xda=7:50:00\r' "$work/Kavrel.ini" || fail "7:50:00 is not in the file"
monday=$(iconv -f GBK -t UTF-8 "$work/Kavrel.ini" | tr -d '\r' \
    | awk '/^\[/ { in_monday = ($0 == "[星期1]") } in_monday && /=/')
echo "$monday" | grep -qx '第0节=7:50:00' || fail "Monday's first period is not 7:50:00: $monday"
echo "$monday" | grep -qx '第1节=9:55:00' || fail "Monday's second period is not 9:55:00: $monday"
[ "$(echo "$monday" | wc -l)" = 12 ] || fail "Monday's section lacks keys: $monday"
[ "$(iconv -f GBK -t UTF-8 "$work/Kavrel.ini" | grep -c '^第.*节=')" = 84 ] || fail "the file lacks keys"
echo "schedule file holds 第0节=7:50:00 (typed whole) and 第1节=9:55:00 for 星期1, 84 keys, GBK"

# The context menu: right-click the countdown, 今天按(&T), 星期一(&1). The file
# gains the program's own section with the swap for today, in GBK, and not
# one other byte changes.
# Waits up to 5 s for the program to show $1 windows: the countdown and its
# open menus.
windows() {
    for _ in $(seq 50); do
        [ "$(xdotool search --all --onlyvisible --pid "$kavrel_pid" 2>/dev/null | wc -l)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
cp "$work/Kavrel.ini" "$work/before.ini"
today=$(date +%F)
xdotool mousemove --window "$window" 80 16 click 3
windows 2 || fail "no menu opened on a right-click"
xdotool key t
windows 3 || fail "t did not open 今天按"
xdotool key 1
{ cat "$work/before.ini"; printf '[Kavrel]\r\n\xbd\xf1\xcc\xec\xb0\xb4=%s,1\r\n' "$today"; } >"$work/expected.ini"
for _ in $(seq 50); do
    cmp -s "$work/Kavrel.ini" "$work/expected.ini" && break
    sleep 0.1
done
cmp -s "$work/Kavrel.ini" "$work/expected.ini" \
    || fail "the file does not hold 今天按=$today,1 in [Kavrel] after the rest: $(iconv -f GBK -t UTF-8 "$work/Kavrel.ini" | tail -n 3)"
echo "schedule file holds 今天按=$today,1 in [Kavrel], every other byte as before"

kill -0 "$kavrel_pid" 2>/dev/null || fail "Kavrel exited: $(cat "$work/kavrel.log")"
kill "$kavrel_pid"
wait "$kavrel_pid" 2>/dev/null || true
kavrel_pid=

# The height of the black digits in a part of the screen: its black pixels,
# trimmed to their box (a section of the field shown selected is not black).
digit_height() { # crop geometry
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "$1" +repage -fuzz 50% -fill white +opaque black \
        -trim -format '%h' info:
}

# Started with 大小=3: the standard window times three, by the same rule.
{ cat "$work/before.ini"; printf '[Kavrel]\r\n\xb4\xf3\xd0\xa1=3\r\n'; } >"$work/Kavrel.ini"
(cd / && exec "$work/Kavrel") >"$work/kavrel.log" 2>&1 &
kavrel_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velnori$' | head -n 1) \
    || fail "no window titled Velnori appeared at 3x: $(cat "$work/kavrel.log")"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 522 ] && [ "$HEIGHT" = 102 ] || fail "the 3x window is ${WIDTH}x$HEIGHT, not 522x102"
[ "$X" = $((800 - 522)) ] && [ "$Y" = $((600 - 102 - 30)) ] \
    || fail "the 3x window is at $X,$Y, not in the bottom-right corner (278,468)"
echo "3x window: ${WIDTH}x$HEIGHT at $X,$Y"

# 4 倍 from the menu: 696 x 136, its bottom still 30 pixels above the screen's.
xdotool mousemove --window "$window" 20 60 click 3
windows 2 || fail "no menu opened on a right-click at 3x"
xdotool key z
windows 3 || fail "z did not open 大小"
xdotool key 4
for _ in $(seq 50); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = 696 ] && [ "$Y" = $((600 - 136 - 30)) ] && break
    sleep 0.1
done
[ "$WIDTH" = 696 ] && [ "$HEIGHT" = 136 ] && [ "$X" = 104 ] && [ "$Y" = 434 ] \
    || fail "after 4 倍 the window is ${WIDTH}x$HEIGHT at $X,$Y, not 696x136 at 104,434"
# The digits stand in the field's text area (30,2 111x29 times four, inside
# its frame and left of the spin buttons), black on the red of the period's
# last five minutes.
sleep 1.2
height=$(digit_height "340x92+$((X + 132))+$((Y + 20))")
[ "$height" -ge 56 ] || fail "the digits of the 4x window are $height pixels tall, fewer than 56"
echo "4x window: ${WIDTH}x$HEIGHT at $X,$Y, digits $height pixels tall"

# 全屏 from the menu: a window titled Kavrel over the whole screen, the
# corner window gone.
xdotool mousemove --window "$window" 20 60 click 3
windows 2 || fail "no menu opened on a right-click at 4x"
xdotool key f
full=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$kavrel_pid" --name '^Kavrel$' | head -n 1) \
    || fail "全屏 showed no window titled Kavrel"
eval "$(xdotool getwindowgeometry --shell "$full")"
[ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] && [ "$X" = 0 ] && [ "$Y" = 0 ] \
    || fail "the full screen is ${WIDTH}x$HEIGHT at $X,$Y, not the whole 800x600 screen"
gone '^Velnori$' || fail "the corner window stayed beside the full screen"
sleep 1.2
height=$(digit_height "800x600+0+0")
[ "$height" -ge 150 ] || fail "the full screen's digits are $height pixels tall, fewer than 150"
echo "full screen: ${WIDTH}x$HEIGHT, digits $height pixels tall"

# Esc: back to the 4x window where it was.
timeout 20 xdotool windowfocus --sync "$full"
xdotool key Escape
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Velnori$' | head -n 1) \
    || fail "Esc did not bring the window back"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 696 ] && [ "$HEIGHT" = 136 ] && [ "$X" = 104 ] && [ "$Y" = 434 ] \
    || fail "back from the full screen the window is ${WIDTH}x$HEIGHT at $X,$Y, not as it was"
gone '^Kavrel$' || fail "the full screen stayed"
echo "Esc: back to the 4x window at $X,$Y"

kill -0 "$kavrel_pid" 2>/dev/null || fail "Kavrel exited: $(cat "$work/kavrel.log")"
echo "PASS"
