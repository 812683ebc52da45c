#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The chime and the quiet lesson as a teacher meets them: the real program on
# a real X server, its clock set by faketime, heard through a PulseAudio
# server of the test's own (soundserver.sh) and its recording searched by
# chimecheck.
#  - 提示音=1 through two period ends: exactly one chime within 0.5 s of
#    each, and silence elsewhere; the recording does not hold the WAV of
#    the next step (the search tells sounds apart).
#  - a chosen WAV (提示音文件, relative to the program's folder): found in the
#    recording by cross-correlation at the end.
#  - no server: the menu gains the state line, and the countdown runs on;
#    a server started later is heard at the next end, the line gone.
#  - 安静上课=5: more than 5 minutes before the end the field stands still
#    (no seconds anywhere in it), within 5 minutes it counts.
#
# usage: chime.sh PATH/TO/Kavrel PATH/TO/chimecheck
# Exits 77 (skipped) when no X server or no sound server can start here.
set -euo pipefail

program=$1
chimecheck=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() {
    echo "FAIL: $*"
    # What the program and the sound server said, for a failure seen once.
    [ -s "${work:-}/kavrel.log" ] && { echo "--- Kavrel:"; tail -n 20 "$work/kavrel.log"; }
    [ -s "${work:-}/pulse/server.log" ] && { echo "--- PulseAudio:"; tail -n 20 "$work/pulse/server.log"; }
    exit 1
}

for tool in Xvfb xdotool import convert faketime python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

faketime_lib=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -n 1)
[ -n "$faketime_lib" ] || skip "libfaketime is not installed (scripts/install-deps installs faketime)"

work=$(mktemp -d)
xvfb_pid=
kavrel_pid=
cleanup() {
    [ -n "$kavrel_pid" ] && kill "$kavrel_pid" 2>/dev/null || true
    stop_sound_server
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "$kavrel_pid" ] && forget_faketime "$kavrel_pid"
    rm -rf "$work"
}
trap cleanup EXIT

here=$(dirname "$0")
. "$here/xserver.sh"
. "$here/soundserver.sh"
start_xvfb "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE
# libfaketime is loaded before a sanitizer's runtime; the built-in chime is
# written into a cache folder of the test's own.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export XDG_CACHE_HOME="$work/cache"

mkdir "$work/app"
cp "$program" "$work/app/Kavrel"
# Monday 2027-01-04: period ends at 9:40:00 and 9:40:08; the [Kavrel] lines given.
write_ini() {
    printf '[星期1]\r\n第0节=9:40:00\r\n第1节=9:40:08\r\n[Kavrel]\r\n%s' "$1" >"$work/app/Kavrel.ini"
}

# start_kavrel HH:MM:SS: the program, its clock starting at that time of the
# Monday; kavrel_start is the wall clock's time when it started. libfaketime
# is preloaded into the program itself: the faketime wrapper, ended, would
# leave the program running, and its semaphore behind for a later wrapper
# of the same process id to fail on.
start_kavrel() {
    kavrel_start=$(date +%s.%N)
    (cd "$work/app" && LD_PRELOAD="$faketime_lib" FAKETIME="@2027-01-04 $1" exec ./Kavrel) >>"$work/kavrel.log" 2>&1 &
    kavrel_pid=$!
    window=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$kavrel_pid" --name '^Velnori$' | head -n 1) \
        || fail "no window titled Velnori appeared: $(cat "$work/kavrel.log")"
}

# libfaketime's shared state is left behind by a process that does not end
# through exit(); a later process with the same id would trip over it.
forget_faketime() { # pid
    rm -f "/dev/shm/faketime_shm_$1" "/dev/shm/sem.faketime_sem_$1"
}

stop_kavrel() {
    kill "$kavrel_pid" 2>/dev/null || true
    wait "$kavrel_pid" 2>/dev/null || true
    forget_faketime "$kavrel_pid"
    kavrel_pid=
}

# at SECONDS: where in the recording after the mark the program's clock
# stands SECONDS after its start.
at() {
    awk -v s="$kavrel_start" -v e="${mark#* }" -v d="$1" 'BEGIN { printf "%.3f", s - e + d }'
}

# since_mark NAME: what the recording holds after the mark, as NAME.raw.
since_mark() {
    tail -c +$((${mark% *} + 1)) "$work/recording.raw" >"$work/$1.raw"
}

# menu_height: the height of the context menu opened on the window.
menu_height() {
    xdotool mousemove --window "$window" 10 10 click 3
    local id height=
    for _ in $(seq 50); do
        for id in $(xdotool search --onlyvisible --class Kavrel); do
            [ "$id" = "$window" ] && continue
            eval "$(xdotool getwindowgeometry --shell "$id")"
            height=$HEIGHT
        done
        [ -n "$height" ] && break
        sleep 0.1
    done
    xdotool key Escape
    [ -n "$height" ] || fail "the context menu did not open"
    echo "$height"
}

# field SECONDS NAME: the countdown's field as it stands, as NAME.png.
field() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "111x29+$((X + 30))+$((Y + 2))" +repage "$work/$1.png"
}

# strip_colour NAME X: the most common colour of a strip 10 pixels wide
# from X in the field's picture NAME.png, inside its frame.
strip_colour() {
    convert "$work/$1.png" -crop "10x21+$2+4" +repage -format '%c' histogram:info:- \
        | sort -rn | head -n 1 | grep -o '#[0-9A-F]\{6\}'
}

# A sound of our own for 提示音文件: a rising sweep, 0.8 s.
python3 - "$work/app/sweep.wav" "$sound_rate" <<'PY'
import math, struct, sys, wave
path, rate = sys.argv[1], int(sys.argv[2])
count = int(rate * 0.8)
frames = bytearray()
phase = 0.0
for i in range(count):
    t = i / rate
    phase += 2 * math.pi * (500 + 2500 * t) / rate
    envelope = min(1.0, t / 0.01, (0.8 - t) / 0.01)
    frames += struct.pack('<h', int(16000 * envelope * math.sin(phase)))
with wave.open(path, 'wb') as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(rate)
    out.writeframes(bytes(frames))
PY

start_sound_server "$work"

# Two period ends, the built-in chime.
write_ini $'提示音=1\r\n'
mark=$(recording_mark "$work/recording.raw")
start_kavrel 09:39:54
sleep 17
since_mark builtin
first=$(at 6)
second=$(at 14)
"$chimecheck" "$work/builtin.raw" "$sound_rate" --expect "$first,$second" --within 0.5 \
    || fail "not one chime within 0.5 s of each period end (at $first and $second s)"
if "$chimecheck" "$work/builtin.raw" "$sound_rate" --wav "$work/app/sweep.wav" >"$work/mismatch.log"; then
    fail "the built-in chime was taken for the chosen WAV: $(cat "$work/mismatch.log")"
fi
stop_kavrel
echo "the built-in chime at both period ends, nothing elsewhere"

# The chosen WAV, at one period end.
write_ini $'提示音=1\r\n提示音文件=sweep.wav\r\n'
mark=$(recording_mark "$work/recording.raw")
start_kavrel 09:39:55
sleep 7
since_mark chosen
end=$(at 5)
"$chimecheck" "$work/chosen.raw" "$sound_rate" --expect "$end" --within 0.5 --wav "$work/app/sweep.wav" \
    || fail "the chosen WAV was not heard at the period end (at $end s)"
# Nothing went wrong: no state line in the menu.
heard=$(menu_height)
stop_kavrel
echo "the chosen WAV at the period end"

# No sound server: the state line, and the countdown on; then a server
# that starts while the program runs is heard at the next end (9:40:20),
# and the state line goes.
stop_sound_server
printf '[星期1]\r\n第0节=9:40:00\r\n第1节=9:40:20\r\n[Kavrel]\r\n提示音=1\r\n' >"$work/app/Kavrel.ini"
start_kavrel 09:39:55
sleep 7
kill -0 "$kavrel_pid" 2>/dev/null || fail "Kavrel ended without a sound server: $(cat "$work/kavrel.log")"
unheard=$(menu_height)
[ "$unheard" -ge $((heard + 12)) ] \
    || fail "the menu shows no state line without a sound server (height $unheard, with one $heard)"
field tick1
sleep 1.2
field tick2
compare -metric AE "$work/tick1.png" "$work/tick2.png" null: 2>"$work/ae" && fail "the countdown stopped" || true
echo "without a sound server the menu has its state line ($unheard px against $heard), the countdown runs"
start_sound_server "$work"
mark=$(recording_mark "$work/recording.raw")
[ "$(awk -v s="$kavrel_start" -v n="$(date +%s.%N)" 'BEGIN { print (n - s < 23) }')" = 1 ] \
    || fail "the sound server took too long to start for the second period end"
while [ "$(awk -v s="$kavrel_start" -v n="$(date +%s.%N)" 'BEGIN { print (n - s < 28) }')" = 1 ]; do sleep 0.2; done
since_mark later
end=$(at 25)
"$chimecheck" "$work/later.raw" "$sound_rate" --expect "$end" --within 0.5 \
    || fail "the sound server started later was not heard at the next period end (at $end s)"
[ "$(menu_height)" = "$heard" ] || fail "the state line stayed once the chime was heard"
stop_kavrel
echo "a sound server started later: heard at the next period end, the state line gone"

# The quiet lesson: above 5 minutes nothing in the field changes from second
# to second; within them the seconds count.
write_ini $'安静上课=5\r\n'
start_kavrel 09:31:00
# Past the first tick, which gives the field its colour.
sleep 2
field quiet1
sleep 1.5
field quiet2
compare -metric AE "$work/quiet1.png" "$work/quiet2.png" null: 2>"$work/ae" \
    || fail "the field changed in a quiet lesson, $(cat "$work/ae") pixels"
# And no field to type in: where the spin buttons stand, the band's colour,
# as at the left edge.
[ "$(strip_colour quiet1 97)" = "$(strip_colour quiet1 4)" ] || fail "the quiet lesson shows spin buttons"
stop_kavrel
start_kavrel 09:37:00
sleep 1
field last1
sleep 1.5
field last2
compare -metric AE "$work/last1.png" "$work/last2.png" null: 2>"$work/ae" \
    && fail "the countdown did not count in the last minutes"
stop_kavrel
echo "quiet lesson: the field stands still above 5 minutes, counts within them"
echo "PASS"
