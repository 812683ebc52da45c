# SPDX-License-Identifier: MIT
# Sourced by the end-to-end scripts: starts an 800 x 600 Xvfb of their own on
# a display number it picks itself, sets DISPLAY and xvfb_pid, and skips the
# test (exit 77, through the caller's skip) when no X server can start here.
#
# usage: start_xvfb WORKDIR
start_xvfb() {
    local work=$1
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || skip "Xvfb could not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [ -s "$work/display" ] || skip "Xvfb did not report a display"
    export DISPLAY=":$(cat "$work/display")"
}
