#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End to end with a school file: two programs, each from a folder of its own
# and on an X server of its own, follow one school file in a folder that
# stands in for the share (a path with Chinese and a space). The file
# changes; both take it, keep it as their copy and re-aim (white to yellow).
# Then the file is held under a write lease by another process, as a dead
# share holds an open: the look's open waits, the countdown ticks on, and
# closing the window ends the program within two seconds.
#
# usage: school.sh PATH/TO/Kavrel PATH/TO/leaseholder
# Exits 77 (skipped) when no X server can be started here.
set -euo pipefail

program=$1
leaseholder=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

for tool in Xvfb xdotool import convert iconv openbox; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/xserver.sh"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE
# Looks every second rather than every 30, so that the test takes seconds.
export KAVREL_SCHOOL_LOOK_MS=1000

share="$work/share/课表 2"
school="$share/Kavrel.ini"
mkdir -p "$share"

# A week whose first period ends secs from now on every weekday, in GBK.
week() {
    local text
    text=$(date -d "@$(($(date +%s) + $1))" +%-H:%M:%S)
    for row in 0 1 2 3 4 5 6; do
        printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$text"
    done
}
same_day() { [ "$(date -d "@$(($(date +%s) + $1))" +%j)" = "$(date +%j)" ]; }

week 10800 >"$share/new" && mv "$share/new" "$school"

# The classroom: its own folder, its own X server, the school file set in
# its Kavrel.ini (GBK, as a menu write makes it): A's by the option the
# installer uses, which makes a new file with the week first.
declare -A display window x y
start_classroom() {
    local name=$1
    mkdir -p "$work/$name"
    cp "$program" "$work/$name/Kavrel"
    if [ "$name" = A ]; then
        "$work/$name/Kavrel" --set-school-file "$school" || fail "--set-school-file failed"
        head -c 9 "$work/$name/Kavrel.ini" | cmp -s - <(printf '[\xd0\xc7\xc6\xda0]\r\n') \
            || fail "--set-school-file made a Kavrel.ini that does not start with the week"
        tail -c 200 "$work/$name/Kavrel.ini" | iconv -f GBK -t UTF-8 | grep -qF "学校课表=$school" \
            || fail "--set-school-file did not write the path in GBK"
    else
        { printf '[Kavrel]\r\n'; printf '学校课表=%s\r\n' "$school" | iconv -f UTF-8 -t GBK; } >"$work/$name/Kavrel.ini"
    fi
    start_xvfb "$work/$name"
    pids+=("$xvfb_pid")
    display[$name]=$DISPLAY
    (cd / && exec "$work/$name/Kavrel") >"$work/$name/kavrel.log" 2>&1 &
    pids+=("$!")
    eval "kavrel_$name=$!"
    window[$name]=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velnori$' | head -n 1) \
        || fail "$name: no window appeared: $(cat "$work/$name/kavrel.log")"
    eval "$(xdotool getwindowgeometry --shell "${window[$name]}")"
    x[$name]=$X
    y[$name]=$Y
}
colour_of() {
    DISPLAY=${display[$1]} import -window root "$work/$1/screen.png"
    countdown_colour "$work/$1/screen.png" "${x[$1]}" "${y[$1]}"
}
# wait_for SECONDS COMMAND...: true once the command is, within the time.
# The time is kept in milliseconds: counted in whole seconds, a wait begun
# late in a second would have up to one second less than it says.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_for() {
    local until=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        [ "$(now_ms)" -lt "$until" ] || return 1
        sleep 0.05
    done
}
copy_is() { cmp -s "$work/$1/Kavrel.school.ini" "$school"; }
colour_is() { [ "$(colour_of "$1")" = "$2" ]; }

start_classroom A
start_classroom B
for name in A B; do
    wait_for 10 copy_is $name || fail "$name kept no copy of the school file"
    wait_for 5 colour_is $name '#FFFFFF' || fail "$name: the countdown is $(colour_of $name), not white, 3 hours from the end"
done
echo "both classrooms follow the school file, 3 hours from the end"

# The office saves a changed week: the first period now ends in 8 minutes.
if same_day 480; then
    changed=$(date +%s)
    week 480 >"$share/new" && mv "$share/new" "$school"
    for name in A B; do
        wait_for 60 copy_is $name || fail "$name did not take the changed school file within 60 s"
        wait_for 5 colour_is $name '#FFFF00' || fail "$name: the countdown is $(colour_of $name), not yellow, 8 minutes from the end"
    done
    echo "both re-aimed within $(($(date +%s) - changed)) s of the change"
else
    echo "the changed period end would fall past midnight; re-aiming not checked"
fi

# The share hangs: another process holds a write lease on the school file.
# A changed size makes the next look open it.
kill "$kavrel_B" && wait "$kavrel_B" 2>/dev/null || true
week 11000 >>"$school"
"$leaseholder" "$school" >"$work/lease.out" 2>&1 &
pids+=("$!")
wait_for 5 grep -q held "$work/lease.out" || fail "no lease on the school file: $(cat "$work/lease.out")"
export DISPLAY=${display[A]}
openbox --sm-disable >"$work/wm.log" 2>&1 &
pids+=("$!")
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || fail "openbox did not start"
# The look's open waits for the lease to break.
wait_for 10 grep -q BREAKING /proc/locks || fail "no open of the school file waits on the lease"
DISPLAY=${display[A]} import -window root "$work/before.png"
sleep 2
DISPLAY=${display[A]} import -window root "$work/after.png"
[ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 || true)" != 0 ] \
    || fail "the countdown stood still while a look waited on the lease"
echo "the countdown ticks on while the look waits on the lease"

# The two seconds count from the key that closes the window, once the window
# has the focus, so that alt+F4 reaches it.
xdotool windowactivate --sync "${window[A]}" 2>/dev/null || true
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
wait_for 10 active_is "${window[A]}" \
    || fail "the countdown window did not become the active one"
# Ended: gone, or a zombie this shell has not reaped yet.
ended() { ! kill -0 "$1" 2>/dev/null || grep -q ') Z ' "/proc/$1/stat" 2>/dev/null; }
closed=$(now_ms)
xdotool key alt+F4
wait_for 2 ended "$kavrel_A" \
    || fail "Kavrel still runs two seconds after its window was closed while a look waits on the lease"
echo "closed within $(($(now_ms) - closed)) ms while a look waited on the lease"
