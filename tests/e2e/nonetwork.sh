#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Qt's network module costs memory at every start, so only a program that
# follows a school URL may load it: a program without a school file, and one
# following a file on a share, run for a few looks without mapping the URL
# module or Qt's network library; one given a URL maps both (its server need
# not answer).
#
# usage: nonetwork.sh PATH/TO/Kavrel PATH/TO/kavrel_url.so
set -euo pipefail

program=$1
module=$2
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Looks every second rather than every 30, so that a few come in seconds.
export KAVREL_SCHOOL_LOOK_MS=1000 QT_QPA_PLATFORM=offscreen
network='kavrel_url|libQt[56]Network'

# $1: the folder's name; standard input: its Kavrel.ini (none when empty).
# Run in this shell, not at the end of a pipe, so that its program is
# among those the clean-up ends.
start() {
    mkdir -p "$work/$1"
    cp "$program" "$module" "$work/$1/"
    local ini
    ini=$(cat)
    [ -z "$ini" ] || printf '%s' "$ini" | iconv -f UTF-8 -t GBK >"$work/$1/Kavrel.ini"
    "$work/$1/Kavrel" >"$work/$1/out.log" 2>&1 &
    pids+=($!)
    echo $! >"$work/$1/pid"
}
mkdir -p "$work/share"
printf '[\xd0\xc7\xc6\xda1]\r\n\xb5\xda0\xbd\xda=8:45:00\r\n' >"$work/share/Kavrel.ini"
start plain </dev/null
start share < <(printf '[Kavrel]\r\n学校课表=%s\r\n' "$work/share/Kavrel.ini")
# A port of 127.0.0.1 that nothing listens on: the looks fail at once.
start url < <(printf '[Kavrel]\r\n学校课表=http://127.0.0.1:9/Kavrel.ini\r\n')

# The URL's program maps the network once it follows the URL, at start.
urlPid=$(cat "$work/url/pid")
for _ in $(seq 100); do
    grep -Eq "$network" "/proc/$urlPid/maps" 2>/dev/null && break
    sleep 0.1
done
grep -Eq "$network" "/proc/$urlPid/maps" || fail "the program following a URL never mapped the URL module:
$(cat "$work/url/out.log")"
grep -q 'kavrel_url' "/proc/$urlPid/maps" || fail "the program following a URL mapped no kavrel_url"
grep -Eq 'libQt[56]Network' "/proc/$urlPid/maps" || fail "the program following a URL mapped no Qt network library"

# Three looks' worth of ticks for the others.
sleep 3
for name in plain share; do
    pid=$(cat "$work/$name/pid")
    [ -d "/proc/$pid" ] || fail "the $name program ended: $(cat "$work/$name/out.log")"
    if grep -E "$network" "/proc/$pid/maps"; then
        fail "the $name program, following no URL, mapped the network (above)"
    fi
done
# Each program is the clean-up's to end: none is left running.
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()
if pgrep -f "^$work/" >/dev/null; then
    fail "programs of this test were left running: $(pgrep -af "^$work/")"
fi
echo "PASS: only the program following a URL mapped the network"
