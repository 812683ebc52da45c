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
# over; the server frozen (SIGSTOP) during a look and during a save, and the
# network dropped (nftables) during a look: the look is reported unanswered
# after 10 s, the save given up after 20 s without a rename after that, and
# afterwards the share serves the file as it was.
#
# usage: share.sh PATH/TO/Kavrel PATH/TO/savehelper
# Exits 77 (skipped) where root, network namespaces, FUSE or the tools are
# missing; CI has them all.
set -euo pipefail

program=$1
helper=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

if [ "${KAVREL_SHARE_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || skip "needs root (a network namespace, a FUSE mount, a Samba server)"
    [ -c /dev/fuse ] || skip "no /dev/fuse"
    for tool in unshare smbd smbnetfs fusermount3 nft Xvfb xdotool import convert iconv; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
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
cat >"$work/client/.smb/smbnetfs.conf" <<EOF
smb_query_browsers "false"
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
