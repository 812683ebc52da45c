#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Board mode (白板模式) on a real X server under openbox, started with the
# mode on in the file. The countdown is unmanaged and frameless in the
# corner; a click on its check box pauses it while a plain focused window
# stays the active one, which 设置's editor gives the foreground back to
# when it closes, as Enter does after a time typed into the field, and which
# gets a click at the countdown once it goes
# full screen itself; a focused full-screen window started after it and
# raising itself every 50 ms never covers its pixels, gets the click at the
# countdown's centre, and with the pointer over the countdown its opacity
# is at most 30 %; openbox restarting leaves it on top; once the full-screen
# window is gone it takes clicks again within a second. The tray icon shows
# in trayer, started after Kavrel; its menu switches the mode off (the
# window framed again, on top, stored as 白板模式=0) and the context menu on
# again.
#
# usage: board.sh PATH/TO/Kavrel PATH/TO/frontwindow
# Exits 77 (skipped) when no X server can be started here.
set -euo pipefail

program=$1
frontwindow=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

for tool in Xvfb xdotool xprop xwininfo import convert openbox trayer iconv; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

work=$(mktemp -d)
xvfb_pid=
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xserver.sh"
start_xvfb "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE

wm_check() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*' || true; }
start_openbox() {
    local before
    before=$(wm_check)
    openbox --sm-disable "$@" >>"$work/wm.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -n "$(wm_check)" ] && [ "$(wm_check)" != "$before" ] && return 0
        sleep 0.1
    done
    fail "openbox did not start: $(cat "$work/wm.log")"
}
start_openbox

hex() { printf '0x%x' "$1"; }
active() { xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*'; }
# The countdown's digits as pixels, to tell a running countdown from a
# paused one.
digits() {
    import -window root "$work/digits.png"
    convert "$work/digits.png" -crop 111x29+656+538 +repage rgb:- | md5sum
}
runs() {
    local first
    first=$(digits)
    for _ in $(seq 15); do
        sleep 0.1
        [ "$(digits)" != "$first" ] && return 0
    done
    return 1
}
# Whether the countdown's pixels show: the most common colour of its
# rectangle is not the front window's magenta.
shows() {
    import -window root "$work/shot.png"
    ! convert "$work/shot.png" -crop 174x34+626+536 +repage -format '%c' histogram:info:- \
        | sort -rn | head -n 1 | grep -q '#FF00FF'
}
opacity() { xprop -id "$window" _NET_WM_WINDOW_OPACITY | grep -o '[0-9]*$' || echo none; }
override() { xwininfo -id "$window" | grep -o 'Override Redirect State: [a-z]*' | grep -o '[a-z]*$'; }

# 白板模式=1 in GBK, as the program writes it.
printf '[Kavrel]\r\n%s=1\r\n' "$(printf '白板模式' | iconv -f UTF-8 -t GBK)" >"$work/Kavrel.ini"
cp "$program" "$work/Kavrel"
(cd / && exec "$work/Kavrel") >"$work/kavrel.log" 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velnori$' | head -n 1) \
    || fail "no window titled Velnori appeared: $(cat "$work/kavrel.log")"

[ "$(override)" = yes ] || fail "the countdown is managed by the window manager in board mode"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 174 ] && [ "$HEIGHT" = 34 ] && [ "$X" = 626 ] && [ "$Y" = 536 ] \
    || fail "board window ${WIDTH}x$HEIGHT at $X,$Y, not 174x34 at 626,536"
echo "board window: unmanaged, frameless, 174x34 at 626,536"

# A plain focused window keeps the foreground through a click on the check box.
"$frontwindow" plain 0 >"$work/plain.log" 2>&1 &
plain_pid=$!
pids+=($plain_pid)
plain=$(appear '^Front$') || fail "the plain front window did not appear"
xdotool windowactivate --sync "$plain"
runs || fail "the countdown does not run"
xdotool mousemove 639 550 click 1
sleep 0.3
[ "$(active)" = "$(hex "$plain")" ] || fail "a click on the check box made $(active) active, not $(hex "$plain")"
! runs || fail "a click on the check box did not pause the countdown"
echo "check box: paused, $(hex "$plain") still active"
xdotool mousemove 639 550 click 1
runs || fail "a second click on the check box did not resume the countdown"
# 设置 takes the foreground while open and gives it back when closed.
xdotool mousemove 782 552 click 1
editor=$(timeout 20 xdotool search --sync --onlyvisible --name '^设置$' | head -n 1) || fail "设置 did not open the editor"
for _ in $(seq 50); do [ "$(active)" = "$(hex "$editor")" ] && break; sleep 0.1; done
[ "$(active)" = "$(hex "$editor")" ] || fail "the open editor is not the active window"
# 关闭
xdotool mousemove --window "$editor" 119 402 click 1
gone '^设置$' || fail "关闭 did not close the editor"
for _ in $(seq 20); do [ "$(active)" = "$(hex "$plain")" ] && break; sleep 0.1; done
[ "$(active)" = "$(hex "$plain")" ] || fail "after the editor closed, $(active) is active, not $(hex "$plain")"
echo "设置: the editor was active while open, then $(hex "$plain") again"
# A click into the field takes the keyboard, to type a time; Enter gives it back.
xdotool mousemove 713 553 click 1
for _ in $(seq 20); do [ "$(xdotool getwindowfocus)" = "$window" ] && break; sleep 0.1; done
[ "$(xdotool getwindowfocus)" = "$window" ] || fail "a click into the field did not give it the keyboard"
xdotool key ctrl+a
xdotool type 0:10:00
xdotool key Return
for _ in $(seq 20); do [ "$(xdotool getwindowfocus)" = "$plain" ] && break; sleep 0.1; done
[ "$(xdotool getwindowfocus)" = "$plain" ] || fail "Enter in the field did not give the keyboard back to $(hex "$plain")"
# Yellow (10 minutes or less) around the digits, which show selected.
yellow() {
    import -window root "$work/typed.png"
    convert "$work/typed.png" -crop 111x29+656+538 +repage -format '%c' histogram:info:- \
        | { grep -i '#FFFF00' || echo 0; } | awk '{ print $1 + 0 }'
}
for _ in $(seq 30); do [ "$(yellow)" -ge 200 ] && break; sleep 0.1; done
[ "$(yellow)" -ge 200 ] || fail "the typed 0:10:00 does not count down in yellow"
echo "typed 0:10:00 after a click into the field; Enter gave the keyboard back to $(hex "$plain")"
# The window in front going full screen itself, as a slideshow does.
xdotool key f
for _ in $(seq 50); do xprop -id "$plain" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN && break; sleep 0.1; done
xdotool mousemove 713 553
reached=
for _ in $(seq 20); do
    xdotool click 1
    sleep 0.1
    grep -q '^click 713 553$' "$work/plain.log" && { reached=yes; break; }
done
[ -n "$reached" ] || fail "a click at the countdown reached nothing once the window in front went full screen"
echo "the window in front went full screen: a click at the countdown reached it"
kill "$plain_pid"
gone '^Front$' || fail "the plain front window stayed"

# A focused full-screen window raising itself every 50 ms.
"$frontwindow" full 50 >"$work/full.log" 2>&1 &
full_pid=$!
pids+=($full_pid)
full=$(appear '^Front$') || fail "the full-screen window did not appear"
for _ in $(seq 50); do [ "$(active)" = "$(hex "$full")" ] && break; sleep 0.1; done
[ "$(active)" = "$(hex "$full")" ] || fail "the full-screen window is not active"
xprop -id "$full" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN || fail "the front window is not full screen"
covered=0
for _ in $(seq 20); do
    shows || covered=$((covered + 1))
    sleep 0.25
done
[ "$covered" = 0 ] || fail "the full-screen window covered the countdown in $covered of 20 screenshots"
echo "full-screen window raising itself every 50 ms: the countdown shows in 20 of 20 screenshots"

xdotool mousemove 713 553
reached=
for _ in $(seq 20); do
    xdotool click 1
    sleep 0.1
    grep -q '^click 713 553$' "$work/full.log" && { reached=yes; break; }
done
[ -n "$reached" ] || fail "a click at the countdown's centre did not reach the full-screen window"
echo "a click at the countdown's centre reached the full-screen window"
faded=
for _ in $(seq 20); do
    value=$(opacity)
    [ "$value" != none ] && [ "$value" -le 1288490189 ] && { faded=yes; break; }
    sleep 0.1
done
[ -n "$faded" ] || fail "with the pointer over it the countdown's opacity is $(opacity), over 30 %"
echo "pointer over the countdown: _NET_WM_WINDOW_OPACITY $(opacity)"
xdotool mousemove 100 100

# A window manager that restarts stacks its windows afresh.
start_openbox --replace
sleep 1
for _ in $(seq 8); do
    shows || fail "after openbox restarted, the full-screen window covers the countdown"
    sleep 0.25
done
echo "openbox restarted: the countdown still shows"

kill "$full_pid"
gone '^Front$' || fail "the full-screen window stayed"
sleep 1
xdotool mousemove 639 550 click 1
! runs || fail "a second after the full-screen window went, a click on the check box did not pause the countdown"
xdotool click 1
runs || fail "the countdown did not resume"
echo "full-screen window gone: the countdown takes clicks again"

# The tray, there only after Kavrel.
trayer --edge top --align left --widthtype pixel --width 120 --height 24 --SetDockType false \
    --transparent false >"$work/trayer.log" 2>&1 &
pids+=($!)
icon=
for _ in $(seq 100); do
    icon=$(xwininfo -root -tree | grep '"Kavrel": ("Kavrel" "Kavrel")  22x22' | grep -o '^ *0x[0-9a-f]*' | head -n 1 || true)
    [ -n "$icon" ] && break
    sleep 0.1
done
[ -n "$icon" ] || fail "no tray icon in trayer: $(cat "$work/trayer.log")"
echo "tray icon $icon in trayer"
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + 11)) $((Y + 11)) click 1
sleep 1
# The menu takes the keyboard: 白板模式(&W).
xdotool key w
for _ in $(seq 50); do [ "$(override)" = no ] && break; sleep 0.1; done
[ "$(override)" = no ] || fail "白板模式 from the tray's menu left the window unmanaged"
for _ in $(seq 50); do xprop -id "$window" _NET_FRAME_EXTENTS | grep -q = && break; sleep 0.1; done
xprop -id "$window" _NET_FRAME_EXTENTS | grep -q = || fail "the window manager did not frame the window again"
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the framed window no longer stays on top"
iconv -f GBK -t UTF-8 "$work/Kavrel.ini" | grep -q '^白板模式=0' || fail "the file does not say 白板模式=0: $(iconv -f GBK -t UTF-8 "$work/Kavrel.ini")"
echo "off from the tray: framed, on top, 白板模式=0"

xdotool mousemove 713 553 click 3
sleep 1
xdotool key w
for _ in $(seq 50); do [ "$(override)" = yes ] && break; sleep 0.1; done
[ "$(override)" = yes ] || fail "白板模式 from the context menu did not make the window unmanaged"
for _ in $(seq 50); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$X,$Y" = 626,536 ] && break
    sleep 0.1
done
[ "$X,$Y" = 626,536 ] || fail "back in board mode the window is at $X,$Y, not 626,536"
echo "on again from the context menu: unmanaged at 626,536"
echo "PASS"
