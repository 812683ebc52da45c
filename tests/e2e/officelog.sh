#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The office's list of which room runs which school file, as README.md gives
# it: three programs, each from a folder of its own and with a room name of
# its own (Chinese with brackets, one with a space, one left empty so that
# the computer's name is sent), follow one school file on the tests' nginx.
# One is stopped; the file changes; the others take it. Then README's nginx
# line, run on nginx's own access log, must list each room by its name with
# the hash it last reported, and its "not up to date" filter only the
# stopped room. README's line for IIS's W3C logs must list the same from a
# W3C log made of those very requests, in IIS's default fields and then in
# another order, as IIS writes after its fields are changed.
#
# usage: officelog.sh PATH/TO/Kavrel PATH/TO/kavrel_url.so README.md web-server.sh
# Exits 77 (skipped) when nginx or openssl are not installed.
set -euo pipefail

program=$1
module=$2
readme=$3
webServer=$4
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

PATH=$PATH:/usr/sbin
for tool in nginx openssl iconv sha256sum; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    "$webServer" stop "$work/web" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# README's lines, taken as written there.
nginxLine=$(grep -m 1 "^LC_ALL=C awk -F'\"'" "$readme") || fail "README has no nginx line"
w3cLine=$(grep -m 1 "^LC_ALL=C awk .*#Fields:" "$readme") || fail "README has no line for W3C logs"
behindFilter=$(grep -o -m 1 '| grep -v "$(sha256sum < [^`]*' "$readme") || fail "README has no filter for rooms behind"
grep -qF '/var/log/nginx/access.log | sort' <<<"$nginxLine" || fail "the nginx line reads no /var/log/nginx/access.log"
grep -qF ' u_ex*.log | sort' <<<"$w3cLine" || fail "the W3C line reads no u_ex*.log"
grep -qF '/var/www/html/kavrel/Kavrel.ini' <<<"$behindFilter" || fail "the filter hashes no /var/www/html/kavrel/Kavrel.ini"

"$webServer" start "$work/web" >"$work/web.log" 2>&1 || fail "nginx did not start: $(cat "$work/web.log")"
port=$(cat "$work/web/port")
served="$work/web/www/kavrel/Kavrel.ini"
mkdir -p "$(dirname "$served")"
# A week in GBK, its first period ending at $1.
week() {
    for row in 0 1 2 3 4 5 6; do
        printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$1"
    done
}
week 8:45:00 >"$served.new" && mv "$served.new" "$served"
first=$(sha256sum <"$served" | cut -c1-64)

# Looks every second rather than every 30, so that the test takes seconds.
export KAVREL_SCHOOL_LOOK_MS=1000 QT_QPA_PLATFORM=offscreen
rooms=("初一(3)班" "room 204" "")
declare -A roomPid
for i in 0 1 2; do
    folder="$work/room$i"
    mkdir -p "$folder"
    cp "$program" "$module" "$folder/"
    {
        printf '[Kavrel]\r\n'
        printf '学校课表=http://127.0.0.1:%s/kavrel/Kavrel.ini\r\n' "$port"
        printf '教室=%s\r\n' "${rooms[$i]}"
    } | iconv -f UTF-8 -t GBK >"$folder/Kavrel.ini"
    "$folder/Kavrel" >"$folder/out.log" 2>&1 &
    roomPid[$i]=$!
    pids+=("${roomPid[$i]}")
done

# The list as README's nginx line gives it: "room  time  hash" a line.
listed() {
    bash -c "${nginxLine//\/var\/log\/nginx\/access.log/$work/web/logs/access.log}"
}
# The list without the times: "room hash" a line.
untimed() {
    listed | sed -E 's#  [0-9]{2}/[A-Za-z]{3}/[0-9]{4}:[0-9:]{8} [+-][0-9]{4}  # #' | LC_ALL=C sort
}
host=$(hostname)
waitFor() {
    local expected=$1 what=$2
    for _ in $(seq 300); do
        [ "$(untimed)" = "$expected" ] && return 0
        sleep 0.1
    done
    fail "$what; the list reads:
$(listed)
expected (without the times):
$expected"
}

# Every room has taken the file and reports its hash.
waitFor "$(printf '%s %s\n' "$host" "$first" "room 204" "$first" "初一(3)班" "$first" | LC_ALL=C sort)" \
    "not every room reported the first file's hash within 30 s"

# The room named by the computer's name goes off; the file changes.
kill "${roomPid[2]}"
wait "${roomPid[2]}" 2>/dev/null || true
week 9:40:00 >"$served.new" && mv "$served.new" "$served"
second=$(sha256sum <"$served" | cut -c1-64)
expected=$(printf '%s %s\n' "$host" "$first" "room 204" "$second" "初一(3)班" "$second" | LC_ALL=C sort)
waitFor "$expected" "the rooms still running did not report the changed file's hash within 30 s"
kill "${roomPid[0]}" "${roomPid[1]}"
wait 2>/dev/null || true

# The rooms behind: only the one that went off.
behind=$(listed | bash -c "$(sed "s#/var/www/html/kavrel/Kavrel.ini#$served#g" <<<"${behindFilter#| }")" || true)
[ "$(sed -E 's/  .*  / /' <<<"$behind")" = "$host $first" ] || fail "the filter for rooms behind lists:
$behind"

# The same looks in IIS's W3C format (fields as Microsoft documents them:
# the default set, then a changed set in another order), with a line of
# another program's between, from nginx's log.
log="$work/web/logs/access.log"
w3c="$work/u_ex270103.log"
{
    printf '#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n'
    printf '#Date: 2027-01-03 00:00:00\r\n'
    printf '#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n'
    printf '2027-01-03 00:00:00 127.0.0.1 GET /index.html - 80 - 127.0.0.1 Mozilla/5.0+(Windows+NT+10.0) - 200 0 0 3\r\n'
    total=$(grep -c ' "Kavrel/' "$log")
    awk -F'"' -v half=$((total / 2)) '$6 ~ /^Kavrel\// {
        n++; split($2, r, " "); split(r[2], u, "?"); split($3, s, " ")
        t = sprintf("2027-01-03 00:%02d:%02d", int(n / 60), n % 60)
        if (n == half + 1)
            printf "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status cs(User-Agent)\r\n"
        if (n <= half)
            printf "%s 127.0.0.1 GET %s %s 80 - 127.0.0.1 %s - %s 0 0 1\r\n", t, u[1], u[2], $6, s[1]
        else
            printf "%s 127.0.0.1 GET %s %s %s %s\r\n", t, u[1], u[2], s[1], $6
    }' "$log"
} >"$w3c"
# IIS writes CR LF; the line must not take the CR for a part of the last field.
w3cListed=$(cd "$work" && bash -c "$w3cLine" | sed -E 's/  2027-01-03 [0-9:]{8}  / /' | LC_ALL=C sort)
[ "$w3cListed" = "$expected" ] || fail "the W3C line lists:
$w3cListed
expected:
$expected"
echo "PASS: README's lines list every room with the hash it last reported"
