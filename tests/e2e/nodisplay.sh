#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program with no display to reach: DISPLAY unset, a Wayland
# session without DISPLAY whose compositor does not answer, a display number
# no server answers, a server that refuses the connection for want of its
# cookie, and a screen number the server does not have. Each time standard
# error must hold exactly the one line that says what is missing, and the
# status must be 1 (not Qt's abort).
#
# usage: nodisplay.sh PATH/TO/Kavrel [--unset-only]
# With --unset-only (a program built without the xcb headers, which cannot
# try a display before Qt does) only an unset DISPLAY is checked.
set -uo pipefail

program=$1
unset_only=${2:-}
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# expect LINE VAR=VALUE...: runs the program in a clean X11 environment
# with the variables given (an empty value unsets).
expect() {
    local line=$1
    shift
    local settings=(-u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM
        XDG_RUNTIME_DIR="$work/runtime")
    for setting in "$@"; do
        [ -n "${setting#*=}" ] && settings+=("$setting")
    done
    env "${settings[@]}" "$program" >"$work/out" 2>"$work/err"
    local status=$?
    [ "$status" -eq 1 ] || fail "$* : status $status, expected 1; standard error: $(cat "$work/err")"
    [ "$(cat "$work/err")" = "$line" ] || fail "$* : standard error is \"$(cat "$work/err")\", expected \"$line\""
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$* : more than one line on standard error"
    [ ! -s "$work/out" ] || fail "$* : wrote to standard output"
    echo "ok: $line"
}

mkdir -m 700 "$work/runtime"
expect "Kavrel: DISPLAY is not set" DISPLAY=
expect "Kavrel: DISPLAY is not set" DISPLAY= QT_QPA_PLATFORM=xcb
# Wayland's variables alone, no compositor listening in XDG_RUNTIME_DIR: Qt
# would try Wayland, then X11, and abort.
no_wayland="and DISPLAY is not set"
expect "Kavrel: cannot connect to Wayland display wayland-0, $no_wayland" XDG_SESSION_TYPE=wayland
expect "Kavrel: cannot connect to Wayland display wayland-1, $no_wayland" WAYLAND_DISPLAY=wayland-1
expect "Kavrel: cannot connect to Wayland display wayland-1, $no_wayland" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-1
expect "Kavrel: cannot connect to Wayland display $work/none, $no_wayland" WAYLAND_DISPLAY="$work/none"
if [ -n "$unset_only" ]; then
    echo "skipped the unreachable displays: built without the xcb headers"
    exit 0
fi

# A display number with no server and no socket.
free=
for n in $(seq 150 250); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        free=$n
        break
    fi
done
[ -n "$free" ] || fail "no free display number between 150 and 250"
expect "Kavrel: cannot connect to display :$free" DISPLAY=:$free

# A server of one screen that wants a cookie: without it the program is
# refused, with it a screen number past its one screen is missing.
if command -v Xvfb >/dev/null && command -v xauth >/dev/null; then
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    xauth -f "$work/cookie" add :0 . "$cookie" 2>/dev/null
    Xvfb -displayfd 3 -auth "$work/cookie" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    display=:$(cat "$work/display")
    expect "Kavrel: cannot connect to display $display" DISPLAY="$display" XAUTHORITY=/dev/null
    xauth -f "$work/client" add "$display" . "$cookie" 2>/dev/null
    expect "Kavrel: display $display.5 has no screen 5" DISPLAY="$display.5" XAUTHORITY="$work/client"
    expect "Kavrel: display $display.1 has no screen 1" DISPLAY="$display.1" XAUTHORITY="$work/client" QT_QPA_PLATFORM=xcb
else
    echo "skipped the refusing server and the missing screen: Xvfb or xauth is not installed"
fi
