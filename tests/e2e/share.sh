#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A school file on a real SMB share: a Samba server of the test's own on
# 127.0.0.1, in a network namespace the test makes (so that nothing else on
# the machine meets it, and its network can be dropped), mounted through
# FUSE with smbnetfs, as a classroom's Linux desktop mounts a share.
#
# Two programs follow one school file on it and take a change; 200 saves in
# a row through the share all succeed and leave nothing but the school file
# in its folder; an empty lock (a program ended while making it) is taken
# over; the server frozen (SIGSTOP) during a look and during a save (保存 in
# a classroom's 设置), and the network dropped (nftables) during a look: the
# look is reported unanswered after 10 s, the save given up after 20 s
# without a rename after that, and afterwards the share serves the file as
# it was.
#
# usage: share.sh PATH/TO/Kavrel PATH/TO/savehelper
# Exits 77 (skipped) where root, network namespaces or FUSE are missing; CI
# has them all.
set -euo pipefail

program=$1
helper=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

if [ "${KAVREL_SHARE_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || skip "needs root (a network namespace, a FUSE mount, a Samba server)"
    [ -c /dev/fuse ] || skip "no /dev/fuse"
    # Missing tools are no reason to skip: the suite's set-up installs them.
    for tool in unshare smbd smbnetfs fusermount3 nft ip ps Xvfb xdotool import convert iconv; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
    done
    unshare --net true 2>/dev/null || skip "no network namespace can be made here"
    # The rest runs in a network namespace of its own: the server listens on
    # its 127.0.0.1 alone, and nftables rules there drop only its traffic.
    KAVREL_SHARE_INSIDE=1 exec unshare --net -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
smbd_pid=
mounted=
cleanup() {
    # A frozen server would hold every request, the unmount's too.
    [ -n "$smbd_pid" ] && server_signal CONT 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$mounted" ] && { fusermount3 -u -z "$mounted" 2>/dev/null || true; }
    [ -n "$smbd_pid" ] && kill "$smbd_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_for SECONDS COMMAND...: true once the command is, within the time.
wait_for() {
    local until=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        [ "$(now_ms)" -lt "$until" ] || return 1
        sleep 0.05
    done
}

# --- the server and the mount ----------------------------------------------

ip link set lo up
served="$work/served"
mkdir -p "$served/课表" "$work/samba/run" "$work/samba/lock" "$work/samba/state" "$work/samba/cache" \
    "$work/samba/private" "$work/client/.smb" "$work/mnt"
cat >"$work/samba/smb.conf" <<EOF
[global]
    server role = standalone server
    interfaces = lo
    bind interfaces only = yes
    smb ports = 445
    disable netbios = yes
    pid directory = $work/samba/run
    lock directory = $work/samba/lock
    state directory = $work/samba/state
    cache directory = $work/samba/cache
    private dir = $work/samba/private
    ncalrpc dir = $work/samba/run/ncalrpc
    log file = $work/samba/log
    map to guest = Bad User
    load printers = no
    printcap name = /dev/null
    disable spoolss = yes
    unix charset = UTF-8
[school]
    path = $served
    read only = no
    guest ok = yes
    force user = root
EOF
# In a process group of its own: ending, the server signals its whole group.
setsid smbd --foreground --no-process-group -s "$work/samba/smb.conf" >"$work/samba/out" 2>&1 &
smbd_pid=$!
# server_signal SIG: to the server and every process it forked (one per
# client connection).
server_signal() {
    local pid
    for pid in $(ps -o pid= --ppid "$smbd_pid") "$smbd_pid"; do
        kill -"$1" "$pid" 2>/dev/null || true
    done
}

cat >"$work/client/.smb/smb.conf" <<EOF
[global]
    client min protocol = SMB2
    unix charset = UTF-8
EOF
# A dead share holds a request for a minute, as a Windows client's does,
# longer than Kavrel waits for it.
cat >"$work/client/.smb/smbnetfs.conf" <<EOF
smb_query_browsers "false"
smb_timeout 60000
reply_timeout 90
auth "guest" ""
EOF
chmod 600 "$work/client/.smb/smbnetfs.conf"
HOME="$work/client" smbnetfs "$work/mnt" -f -o "config=$work/client/.smb/smbnetfs.conf" \
    >"$work/smbnetfs.log" 2>&1 &
pids+=("$!")
mounted="$work/mnt"
share="$work/mnt/127.0.0.1/school/课表"
wait_for 20 test -d "$share" || fail "the share did not appear in the mount: $(tail -n 5 "$work/smbnetfs.log" "$work/samba/out")"
school="$share/Kavrel.ini"
echo "the share is mounted: $share"

# Only the school file in its folder, as the server holds it.
only_school() {
    local entries
    entries=$(ls -A "$served/课表")
    [ "$entries" = Kavrel.ini ] || { echo "beside the school file: $(echo "$entries" | tr '\n' ' ')"; return 1; }
}

# The office writes the file on the share, in one step: a week whose first
# period ends secs from now on every weekday, in GBK. published_at holds
# that time of day, in seconds.
publish() {
    published_at=$(($(date +%s) + $1))
    local text
    text=$(date -d "@$published_at" +%-H:%M:%S)
    for row in 0 1 2 3 4 5 6; do
        printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$text"
    done >"$share/new.tmp"
    mv "$share/new.tmp" "$school"
}
# Monday's first period end in the school file as the server holds it.
monday_first() {
    iconv -f GBK -t UTF-8 "$served/课表/Kavrel.ini" | tr -d '\r' |
        awk '/^\[/ { s = ($0 == "[星期1]") } s' | sed -n 's/^第0节=//p' | head -n 1
}
publish 10800

# --- two classrooms follow it ----------------------------------------------------

. "$(dirname "$0")/xserver.sh"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE
# Looks every second rather than every 30, so that the test takes seconds.
export KAVREL_SCHOOL_LOOK_MS=1000
declare -A display x y
start_classroom() {
    local name=$1 window
    mkdir -p "$work/$name"
    cp "$program" "$work/$name/Kavrel"
    { printf '[Kavrel]\r\n'; printf '学校课表=%s\r\n' "$school" | iconv -f UTF-8 -t GBK; } >"$work/$name/Kavrel.ini"
    start_xvfb "$work/$name"
    pids+=("$xvfb_pid")
    display[$name]=$DISPLAY
    (cd / && exec "$work/$name/Kavrel") >"$work/$name/kavrel.log" 2>&1 &
    pids+=("$!")
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velnori$' | head -n 1) ||
        fail "$name: no window appeared: $(cat "$work/$name/kavrel.log")"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    x[$name]=$X
    y[$name]=$Y
}
colour_of() {
    DISPLAY=${display[$1]} import -window root "$work/$1/screen.png"
    countdown_colour "$work/$1/screen.png" "${x[$1]}" "${y[$1]}"
}
copy_is() { cmp -s "$work/$1/Kavrel.school.ini" "$served/课表/Kavrel.ini"; }
colour_is() { [ "$(colour_of "$1")" = "$2" ]; }
same_day() { [ "$(date -d "@$(($(date +%s) + $1))" +%j)" = "$(date +%j)" ]; }

start_classroom A
start_classroom B
for name in A B; do
    wait_for 20 copy_is $name || fail "$name kept no copy of the school file on the share"
    wait_for 5 colour_is $name '#FFFFFF' || fail "$name: the countdown is $(colour_of $name), not white, 3 hours from the end"
done
if same_day 480; then
    publish 480
    for name in A B; do
        wait_for 30 copy_is $name || fail "$name did not take the changed school file from the share"
        wait_for 5 colour_is $name '#FFFF00' || fail "$name: the countdown is $(colour_of $name), not yellow, 8 minutes from the end"
    done
    echo "two classrooms follow the school file on the share and take its change"
else
    echo "two classrooms follow the school file on the share (its change would fall past midnight: not checked)"
fi

# --- 200 saves in a row ------------------------------------------------------

started=$(now_ms)
out=$("$helper" --count "$school" 1 200) || fail "a save of 200 failed: $out"
[ -z "$out" ] || fail "the saves said: $out"
only_school || fail "200 saves left files beside the school file"
expected=$(date -d "@$((published_at + 200))" +%-H:%M:%S)
[ "$(monday_first)" = "$expected" ] || fail "after 200 saves Monday's first period ends at $(monday_first), not $expected"
echo "200 saves in a row through the share in $(($(now_ms) - started)) ms, nothing left beside the file"

# --- the empty lock ------------------------------------------------------------

: >"$share/Kavrel.ini.lock"
started=$(now_ms)
out=$("$helper" "$school") || fail "a save beside an empty lock failed: $out"
took=$(($(now_ms) - started))
[ "$took" -ge 1000 ] || fail "the empty lock was taken over after $took ms, without a second's watch"
[ "$took" -lt 5000 ] || fail "the empty lock held the save up for $took ms"
only_school || fail "the empty lock stayed"
echo "an empty lock on the share taken over after $took ms"

# --- the server frozen during a look ----------------------------------------------

"$helper" --watch "$school" >"$work/watch.out" 2>&1 &
pids+=("$!")
count_of() { grep -c -E " ($1)\$" "$work/watch.out" || true; }
more_than() { [ "$(count_of "$1")" -gt "$2" ]; }
wait_for 20 more_than 'good|unchanged' 0 || fail "the watching helper saw no good look: $(cat "$work/watch.out")"
# unanswered_within SECONDS: an "unanswered" line comes, no sooner than 9 s
# and within SECONDS of now; prints the time it took.
unanswered_within() {
    local from lines took
    from=$(now_ms)
    lines=$(count_of unanswered)
    wait_for "$1" more_than unanswered "$lines" || return 1
    took=$(($(now_ms) - from))
    [ "$took" -ge 9000 ] || { echo "a look counted unanswered after $took ms"; return 1; }
    echo "$took"
}
before_stop=$(count_of 'good|unchanged')
server_signal STOP
took=$(unanswered_within 14) || fail "a look at the frozen server was not reported unanswered within 14 s: $took $(tail -n 3 "$work/watch.out")"
DISPLAY=${display[A]} import -window root "$work/frozen1.png"
sleep 1.2
DISPLAY=${display[A]} import -window root "$work/frozen2.png"
[ "$(compare -metric AE "$work/frozen1.png" "$work/frozen2.png" null: 2>&1 || true)" != 0 ] ||
    fail "the countdown stood still while the server was frozen"
server_signal CONT
wait_for 30 more_than 'good|unchanged' "$before_stop" ||
    fail "no look went well after the server was let go: $(tail -n 3 "$work/watch.out")"
echo "a look at the frozen server reported unanswered after $took ms; the countdown ticked on; looks go well again after"

# --- the server frozen during a save --------------------------------------------

# Classroom A's 设置, 保存 of the day shown, while the server is frozen: after
# 20 s the dialog says the outcome is unknown and closes; the share, let go,
# gets no rename of that save.
before=$(od -An -tx1 "$served/课表/Kavrel.ini" | tr -d ' \n')
export DISPLAY=${display[A]}
window=$(xdotool search --onlyvisible --name '^Velnori$' | head -n 1)
xdotool mousemove --window "$window" 156 16 click 1
dialog=$(appear '^设置（学校课表）$') || fail "the schedule editor did not open"
server_signal STOP
started=$(now_ms)
xdotool mousemove --window "$dialog" 51 402 click 1
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kavrel$' | head -n 1) ||
    fail "no message came within 30 s of 保存 to the frozen server"
took=$(($(now_ms) - started))
[ "$took" -ge 19000 ] || fail "a message came $took ms after 保存, before the save was given up"
import -window root "$work/givenup.png"
[ -n "${KAVREL_SHARE_SCREENSHOT:-}" ] && cp "$work/givenup.png" "$KAVREL_SHARE_SCREENSHOT"
xdotool windowfocus --sync "$box" key Return
gone '^Kavrel$' || fail "the message did not close"
xdotool mousemove --window "$dialog" 119 402 click 1
gone '^设置（学校课表）$' || fail "the schedule editor did not close after its save was given up"
server_signal CONT
# What the given-up save does once the server answers: lock, read, and stop
# before its rename.
sleep 3
[ "$(od -An -tx1 "$served/课表/Kavrel.ini" | tr -d ' \n')" = "$before" ] ||
    fail "the school file changed after its save was given up"
wait_for 30 only_school || fail "a given-up save left files on the share"
echo "保存 to the frozen server given up after $took ms; the dialog closed; the share holds the file as it was, nothing beside it"

# --- the network dropped during a look ------------------------------------------------

nft -f - <<EOF
table inet kavrel_share {
    chain output {
        type filter hook output priority 0; policy accept;
        tcp dport 445 drop
        tcp sport 445 drop
    }
}
EOF
took=$(unanswered_within 14) || fail "a look over the dropped network was not reported unanswered within 14 s: $took $(tail -n 3 "$work/watch.out")"
nft delete table inet kavrel_share
echo "a look over the dropped network reported unanswered after $took ms"
