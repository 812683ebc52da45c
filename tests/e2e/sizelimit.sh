#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program under a file size limit of 1024 bytes (ulimit -f 1), on a
# real X server: 保存 writes a week of about 1.5 KB, over the limit. The
# program ignores the signal the limit raises, so the write fails instead of
# the program: the error box appears with its critical icon, the file stays
# as it was with nothing left beside it, and the program runs on.
#
# usage: sizelimit.sh PATH/TO/Kavrel
# Exits 77 (skipped) when no X server can be started here.
set -euo pipefail

program=$1
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

for tool in Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

work=$(mktemp -d)
xvfb_pid=
kavrel_pid=
cleanup() {
    [ -n "$kavrel_pid" ] && kill "$kavrel_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xserver.sh"
start_xvfb "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE

# The program in a folder of its own, with a schedule of one entry a day.
mkdir "$work/app"
cp "$program" "$work/app/Kavrel"
for row in 0 1 2 3 4 5 6; do
    printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=8:45:00\r\n' "$row"
done >"$work/app/Kavrel.ini"
cp "$work/app/Kavrel.ini" "$work/before.ini"

(cd / && ulimit -f 1 && exec "$work/app/Kavrel") >"$work/kavrel.log" 2>&1 &
kavrel_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velnori$' | head -n 1) \
    || fail "no window titled Velnori appeared: $(cat "$work/kavrel.log")"

xdotool mousemove --window "$window" 156 16 click 1
dialog=$(appear '^设置$') || fail "the schedule editor did not open"
xdotool mousemove --window "$dialog" 51 402 click 1
box=$(appear '^Kavrel$') || fail "no message after 保存: $(cat "$work/kavrel.log")"
kill -0 "$kavrel_pid" 2>/dev/null || fail "Kavrel ended on the save: $(cat "$work/kavrel.log")"

# The critical icon is red; the message of a save that went through has none.
eval "$(xdotool getwindowgeometry --shell "$box")"
import -window root "$work/screen.png"
red=$(convert "$work/screen.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage -fx '(r > 0.6 && g < 0.3 && b < 0.3) ? 1 : 0' \
    -format '%[fx:mean * w * h]' info:)
[ "${red%.*}" -ge 20 ] || fail "the message box shows no critical icon ($red red pixels)"
echo "the error box appeared, its icon $red red pixels"

cmp -s "$work/app/Kavrel.ini" "$work/before.ini" || fail "the failed save changed Kavrel.ini"
[ "$(ls -A "$work/app" | tr '\n' ' ')" = "Kavrel Kavrel.ini " ] \
    || fail "the failed save left files behind: $(ls -A "$work/app")"
echo "Kavrel.ini is as it was, nothing beside it"

xdotool key Return
gone '^Kavrel$' || fail "the error box did not close"
xdotool search --onlyvisible --name '^设置$' >/dev/null || fail "the schedule editor closed with the error box"
kill -0 "$kavrel_pid" 2>/dev/null || fail "Kavrel exited: $(cat "$work/kavrel.log")"
echo "PASS"
