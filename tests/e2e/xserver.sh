# SPDX-License-Identifier: MIT
# Sourced by the end-to-end scripts: their X server, what they read off its
# screen, and waiting for windows.
#
# start_xvfb WORKDIR: starts an 800 x 600 Xvfb of their own on a display
# number it picks itself, sets DISPLAY and xvfb_pid, and skips the test
# (exit 77, through the caller's skip) when no X server can start here.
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

# countdown_colour IMAGE X Y: the colour of the countdown field in a
# screenshot of the window whose client area starts at X,Y: the most common
# one in a strip inside the field's frame, above the digits.
countdown_colour() {
    convert "$1" -crop "80x3+$(($2 + 34))+$(($3 + 5))" +repage \
        -format '%c' histogram:info:- | sort -rn | head -n 1 | grep -o '#[0-9A-F]\{6\}'
}

# gone TITLE: waits up to 5 s for the windows titled like TITLE to go.
gone() {
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "$1" >/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# appear TITLE: waits up to 20 s for a window titled like TITLE and gives it
# the keyboard, waiting until the X server reports the focus there; prints
# its id.
appear() {
    local id
    id=$(timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1) || return 1
    timeout 20 xdotool windowfocus --sync "$id" || return 1
    echo "$id"
}
