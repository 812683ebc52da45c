#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The school file on a web server, as classrooms meet it: the real program,
# each in a folder of its own, on Xvfb, following a URL served by Debian's
# nginx (and, for what nginx will not do, urlserver.py) on 127.0.0.1, in
# mount, network and host-name namespaces of the test's own: the test's
# certificate authority is the only one in /etc/ssl/certs there, /etc/hosts
# is the test's, and nftables rules there drop only the test's traffic. What
# a window shows is read as a screen reader reads it (atspi.py: the
# countdown's text, the context menu's lines) and from screenshots.
#
# Three parts run side by side:
#  - twenty programs on one X server follow one https URL, looking every
#    30 s as in a school: the access log's lines name each room (教室=, a
#    Chinese name with a space URL-encoded, the computer's name when empty)
#    and the SHA-256 of the copy it runs, with User-Agent Kavrel/<version>;
#    a 304 rewrites neither the copy nor its record (which names the URL);
#    a room started again asks on its record's ETag and gets a 304; the
#    file changed on the server, every window's count re-aims within 60 s,
#    and the next looks report the new hash.
#  - the faults, one program each, looking every 2 s: the server frozen, a
#    server gone (refused), a reset mid-body, a trickle of a byte a second,
#    200 with an HTML page, 404, 500, a redirect loop, a Content-Length over
#    64 MiB, a chunked body past 64 MiB, a certificate for another name, an
#    expired one, one of an authority the system does not trust, a host
#    name that no longer resolves (the program started again after it went):
#    the window ticks on, the copy keeps its bytes, the menu's state line
#    says what failed. A URL with Chinese and spaces in its path and query
#    is followed, sent percent-encoded.
#  - the network gone for an hour (the program's clock run 60 times fast by
#    libfaketime, nftables dropping its traffic): the copy and the window's
#    count all along, the state line saying so; the network back, the next
#    look takes the file the server changed meanwhile.
#
# usage: url.sh PATH/TO/Kavrel VERSION   (kavrel_url.so beside Kavrel)
# Exits 77 (skipped) without root or namespaces; CI has both.
set -euo pipefail

program=$1
version=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
export PATH=$PATH:/usr/sbin
# Debian's, with python3-dbus, whatever python3 comes first on the path.
python=/usr/bin/python3

if [ "${KAVREL_URL_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || skip "needs root (mount and network namespaces)"
    # Missing tools are no reason to skip: the suite's set-up installs them.
    for tool in unshare nginx openssl faketime nft ip hostname Xvfb xdotool import convert compare iconv \
        sha256sum dbus-daemon; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
    done
    [ -x /usr/libexec/at-spi-bus-launcher ] || fail "at-spi2-core is not installed (scripts/install-deps installs it)"
    "$python" -c 'import dbus' 2>/dev/null || fail "python3-dbus is not installed (scripts/install-deps installs it)"
    unshare --mount --net --uts true 2>/dev/null || skip "no mount, network and UTS namespaces can be made here"
    KAVREL_URL_INSIDE=1 exec unshare --mount --net --uts --propagation private -- "$0" "$@"
fi

module=$(dirname "$program")/kavrel_url.so
[ -f "$module" ] || fail "no kavrel_url.so beside $program"
faketime_lib=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -n 1)
[ -n "$faketime_lib" ] || fail "libfaketime is not installed (scripts/install-deps installs faketime)"

work=$(mktemp -d)
chmod 755 "$work"
: >"$work/pids"
bus_pid=
# kill_tree PID: the process and all it started.
kill_tree() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
}
cleanup() {
    local pid
    while read -r pid; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done <"$work/pids"
    for pid in "$work"/nginx-*/nginx.pid; do
        [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true
    done
    [ -n "$bus_pid" ] && kill_tree "$bus_pid"
    wait 2>/dev/null || true
    # libfaketime's shared state, left by a program ended with a signal.
    while read -r pid; do
        rm -f "/dev/shm/faketime_shm_$pid" "/dev/shm/sem.faketime_sem_$pid"
    done <"$work/pids"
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
        sleep 0.2
    done
}
# remember PID: ended by the clean-up.
remember() { echo "$1" >>"$work/pids"; }

# --- the namespaces -------------------------------------------------------------

ip link set lo up
hostname kavrel-pc-7
# Local time a little after noon, whenever the test runs, so that every
# period end below falls on the same day.
export TZ="KAV$(($(date -u +%-H) - 12))"

tls="$work/tls"
mkdir -p "$tls" "$work/certs"
leaf() { # name authority subjectAltName [faketime offset]
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" \
        -keyout "$tls/$1.key" -out "$tls/$1.csr"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$tls/$1.ext"
    ${4:+faketime -f "$4"} openssl x509 -req -in "$tls/$1.csr" -CA "$tls/$2.pem" -CAkey "$tls/$2.key" \
        -CAcreateserial -days 2 -extfile "$tls/$1.ext" -out "$tls/$1.pem"
}
{
    for authority in ca other; do
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
            -subj "/CN=Kavrel test authority $authority" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
            -keyout "$tls/$authority.key" -out "$tls/$authority.pem"
    done
    leaf server ca "IP:127.0.0.1,DNS:school.kavrel.test"
    leaf wrong ca "DNS:wrong.example"
    leaf expired ca "IP:127.0.0.1" "-10d"
    leaf untrusted other "IP:127.0.0.1"
} >"$work/openssl.log" 2>&1 || fail "certificates: $(cat "$work/openssl.log")"
# The test authority alone is trusted ("other" is not).
cp "$tls/ca.pem" "$work/certs/$(openssl x509 -hash -noout -in "$tls/ca.pem").0"
mount --bind "$work/certs" /etc/ssl/certs
printf '127.0.0.1 localhost\n127.0.0.1 school.kavrel.test\n' >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
# No name server: a name not in the hosts file fails at once.
if [ -e /etc/resolv.conf ]; then
    printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
    mount --bind "$work/resolv.conf" /etc/resolv.conf
fi

# --- the servers -------------------------------------------------------------------

www="$work/www"
modes="$work/modes"
py="$work/py"
mkdir -p "$www/f" "$www/课表 2" "$modes" "$py"

# week SECS: a school file (GBK, CR LF) whose first period ends SECS from
# now on every weekday.
week() {
    local text
    text=$(date -d "@$(($(date +%s) + $1))" +%-H:%M:%S)
    for row in 0 1 2 3 4 5 6; do
        printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$text"
    done
}
# publish FILE SECS: the office puts a new school file in place, in one step.
publish() {
    week "$2" >"$1.new"
    mv "$1.new" "$1"
}

# nginx_start NAME SERVERS: nginx with the server blocks given, its access
# log in $work/nginx-NAME/access.log.
nginx_start() {
    local dir="$work/nginx-$1"
    mkdir -p "$dir"
    cat >"$dir/nginx.conf" <<EOF
user root;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  access_log $dir/access.log combined;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  etag on;
  root $www;
$2
}
EOF
    nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" 2>"$dir/start.log" ||
        fail "nginx did not start: $(cat "$dir/start.log")"
}
# The school's server: https for the twenty, http for the rest; port 8081
# is the one the hour without network drops.
nginx_start school "
  server {
    listen 127.0.0.1:8080;
    listen 127.0.0.1:8081;
    listen 127.0.0.1:8443 ssl;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
  }"
# The faults' server, reloaded once into its faults: until then each
# certificate port presents the good certificate.
for cert in wrong expired untrusted; do
    cp "$tls/server.pem" "$work/$cert-now.pem"
    cp "$tls/server.key" "$work/$cert-now.key"
done
nginx_start faults "
  server {
    listen 127.0.0.1:9080;
    location = /f/500.ini { if (-f $modes/500.ini) { return 500; } }
    location = /f/loop.ini { if (-f $modes/loop.ini) { return 302 /f/loop.ini; } }
  }
  server { listen 127.0.0.1:9444 ssl; ssl_certificate $work/wrong-now.pem; ssl_certificate_key $work/wrong-now.key; }
  server { listen 127.0.0.1:9445 ssl; ssl_certificate $work/expired-now.pem; ssl_certificate_key $work/expired-now.key; }
  server { listen 127.0.0.1:9446 ssl; ssl_certificate $work/untrusted-now.pem; ssl_certificate_key $work/untrusted-now.key; }"
# The small servers: trickle, reset and endless on 9090; 9091 is frozen
# and 9092 ended at the faults.
for port in 9090 9091 9092; do
    "$python" "$here/urlserver.py" "$port" "$py" "$modes" >"$work/urlserver-$port.log" 2>&1 &
    remember $!
    eval "urlserver_$port=$!"
done
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in 8080 8081 8443 9080 9444 9445 9446 9090 9091 9092; do
    wait_for 10 listening $port || fail "nothing listens on port $port"
done

# --- the accessibility bus, for reading the windows ------------------------------------

export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
bus_pid=$(dbus-daemon --session --fork --address="unix:path=$work/run/bus" --print-pid=1 </dev/null) ||
    fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/bus"
"$python" "$here/atspi.py" address >/dev/null 2>"$work/atspi.log" ||
    fail "the accessibility bus did not start: $(cat "$work/atspi.log")"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# --- the programs ------------------------------------------------------------------------

. "$here/xserver.sh"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE KAVREL_SCHOOL_LOOK_MS

# start_program NAME URL ROOM DISPLAY [VAR=VALUE...]: the program in
# $work/p/NAME following URL as room ROOM, on DISPLAY ("own" for an X
# server of its own), with the variables given; sets pid_NAME, display_NAME
# and window_NAME.
start_program() {
    local name=$1 url=$2 room=$3 on=$4 dir="$work/p/$1" pid window
    shift 4
    mkdir -p "$dir"
    [ -f "$dir/Kavrel" ] || ln "$program" "$dir/Kavrel" 2>/dev/null || cp "$program" "$dir/Kavrel"
    [ -f "$dir/kavrel_url.so" ] || ln "$module" "$dir/kavrel_url.so" 2>/dev/null || cp "$module" "$dir/kavrel_url.so"
    { printf '[Kavrel]\r\n'; printf '学校课表=%s\r\n教室=%s\r\n' "$url" "$room" | iconv -f UTF-8 -t GBK; } >"$dir/Kavrel.ini"
    if [ "$on" = own ]; then
        start_xvfb "$dir"
        remember "$xvfb_pid"
        on=$DISPLAY
    fi
    (cd / && DISPLAY=$on exec env "$@" "$dir/Kavrel") >>"$dir/log" 2>&1 &
    pid=$!
    remember "$pid"
    window=$(DISPLAY=$on timeout 90 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^Velnori$' | head -n 1) ||
        fail "$name: no window appeared: $(cat "$dir/log")"
    eval "pid_$name=$pid display_$name=$on window_$name=$window"
}
var() { eval "echo \"\${$1_$2}\""; }
alive() { kill -0 "$(var pid "$1")" 2>/dev/null; }
copy_of() { echo "$work/p/$1/Kavrel.school.ini"; }
copy_is() { cmp -s "$(copy_of "$1")" "$2"; }
sha() { sha256sum "$1" | cut -d ' ' -f 1; }
# stamp NAME: the copy's and its record's inode and change time: the copy's
# modification time is set to when it was taken, so a rewrite would keep
# that; it cannot keep these.
stamp() { stat -c '%i %z' "$work/p/$1/Kavrel.school.ini" "$work/p/$1/Kavrel.school.source"; }

# count NAME: the countdown's time left as the window shows it, in seconds.
counts() { "$python" "$here/atspi.py" counts "$@" 2>/dev/null || true; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'; }
count() { counts "$(var pid "$1")" | awk -v p="$(var pid "$1")" '$1 == p { print $2 }' | seconds; }
# state_line NAME: the state line of the window's context menu.
state_line() {
    local display window pid lines=
    display=$(var display "$1")
    window=$(var window "$1")
    pid=$(var pid "$1")
    DISPLAY=$display xdotool windowraise "$window" mousemove --window "$window" 10 10 click 3
    for _ in $(seq 25); do
        lines=$("$python" "$here/atspi.py" menu "$pid" 2>/dev/null) && break
        sleep 0.2
    done
    # KAVREL_URL_SCREENSHOTS=DIR keeps each menu as read, DIR/NAME.png.
    [ -n "${KAVREL_URL_SCREENSHOTS:-}" ] && DISPLAY=$display import -window root "$KAVREL_URL_SCREENSHOTS/$1.png"
    DISPLAY=$display xdotool key Escape
    printf '%s\n' "$lines" | grep -E '^学校课表(无法读取|证书无效| [0-9])' | head -n 1
}
# state_is NAME REGEX: the state line matches, within 20 s.
state_is() {
    local line
    for _ in $(seq 20); do
        line=$(state_line "$1")
        [[ $line =~ $2 ]] && return 0
        sleep 1
    done
    echo "the state line reads \"$line\""
    return 1
}
when='[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}'
good_https="^学校课表 $when\$"
good_http="^学校课表 $when（未加密）\$"
failing_http="^学校课表无法读取，用 $when 的副本（未加密）\$"
bad_certificate="^学校课表证书无效，用 $when 的副本\$"

# field NAME FILE: the countdown's field as its own X server shows it.
field() {
    local display window
    display=$(var display "$1")
    window=$(var window "$1")
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$window")"
    DISPLAY=$display import -window root "$2.screen.png"
    convert "$2.screen.png" -crop "111x29+$((X + 30))+$((Y + 2))" +repage "$2"
}

# --- twenty classrooms, one URL ------------------------------------------------------------

# room_query ROOM: the room as the query carries it.
room_query() { "$python" -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
twenty() {
    local log="$work/nginx-school/access.log" school="$www/school.ini" i name room old new started
    local -A asked
    publish "$school" 3600
    old=$(sha "$school")
    mkdir -p "$work/twenty"
    start_xvfb "$work/twenty"
    remember "$xvfb_pid"
    local shared=$DISPLAY
    for i in $(seq 20); do
        case $i in
        1) room= asked[$i]=kavrel-pc-7 ;;
        2) room='三年 二班' asked[$i]=$(room_query "$room") ;;
        *) room=$((300 + i)) asked[$i]=$room ;;
        esac
        start_program "t$i" https://127.0.0.1:8443/school.ini "$room" "$shared"
    done
    for i in $(seq 20); do
        wait_for 60 copy_is "t$i" "$school" || fail "t$i kept no copy of the school file"
    done
    all_counts() { # LOW HIGH: every window's count within, in seconds
        local all i left
        all=$(counts)
        for i in $(seq 20); do
            left=$(awk -v p="$(var pid "t$i")" '$1 == p { print $2 }' <<<"$all" | seconds)
            [ -n "$left" ] && [ "$left" -ge "$1" ] && [ "$left" -le "$2" ] || return 1
        done
    }
    wait_for 10 all_counts 3300 3600 || fail "the twenty do not all count to the school file's period end: $(counts)"
    state_is t1 "$good_https" || fail "t1 following https"
    echo "twenty: all follow https://127.0.0.1:8443/school.ini and count to its period end"

    # Every room asked first with nothing to report, then (30 s on) asked
    # with its copy's hash and was told 304, which rewrote no copy.
    local -A stamp=()
    for i in $(seq 20); do stamp[$i]=$(stamp "t$i"); done
    lines_of() { grep -F "GET /school.ini?room=${asked[$1]}&have=$2 HTTP/1.1\" $3 " "$log"; }
    all_asked() { # HASH STATUS
        for i in $(seq 20); do lines_of "$i" "$1" "$2" >/dev/null || return 1; done
    }
    all_asked '' 200 || fail "a room's first look did not ask with an empty have=: $(cat "$log")"
    wait_for 45 all_asked "$old" 304 || fail "not every room asked again with its copy's hash and got 304: $(cat "$log")"
    for i in $(seq 20); do
        [ "$(stamp "t$i")" = "${stamp[$i]}" ] || fail "t$i rewrote its copy or its record after a 304"
        copy_is "t$i" "$school" || fail "t$i's copy changed after a 304"
    done
    [ "$(head -n 1 "$work/p/t1/Kavrel.school.source")" = https://127.0.0.1:8443/school.ini ] ||
        fail "the copy's record does not name the URL: $(cat "$work/p/t1/Kavrel.school.source")"
    # Started again, a room's first look is conditional on what its copy
    # records: a 304 again, no rewrite.
    kill "$pid_t3" && wait "$pid_t3" 2>/dev/null || true
    local before304
    before304=$(lines_of 3 "$old" 304 | wc -l)
    start_program t3 https://127.0.0.1:8443/school.ini 303 "$shared"
    more_304() { [ "$(lines_of 3 "$old" 304 | wc -l)" -gt "$before304" ]; }
    wait_for 20 more_304 || fail "t3 started again did not ask conditionally: $(grep -F room=303 "$log" | tail -n 2)"
    [ "$(lines_of 3 "$old" 200 | wc -l)" = 0 ] || fail "t3 started again fetched the whole file"
    [ "$(stamp t3)" = "${stamp[3]}" ] || fail "t3 started again rewrote its copy or its record"
    echo "twenty: the copy's record names the URL; a room started again asks conditionally and gets 304"
    echo "twenty: each room's looks name it (${asked[1]}, ${asked[2]}, 303...) with have= its copy's SHA-256; a 304 rewrote no copy"

    # The office changes the file: the period now ends in 8 minutes.
    started=$(now_ms)
    publish "$school" 480
    new=$(sha "$school")
    local -A reaimed=()
    all_reaimed() {
        local all i left
        all=$(counts)
        for i in $(seq 20); do
            [ -n "${reaimed[$i]:-}" ] && continue
            left=$(awk -v p="$(var pid "t$i")" '$1 == p { print $2 }' <<<"$all" | seconds)
            [ -n "$left" ] && [ "$left" -le 480 ] && reaimed[$i]=$(($(now_ms) - started))
        done
        [ "${#reaimed[@]}" = 20 ]
    }
    wait_for 60 all_reaimed || fail "within 60 s of the change only ${#reaimed[@]} of twenty re-aimed: $(counts)"
    local slowest=0
    for i in $(seq 20); do
        [ "${reaimed[$i]}" -gt "$slowest" ] && slowest=${reaimed[$i]}
        copy_is "t$i" "$school" || fail "t$i re-aimed but keeps no copy of the changed file"
    done
    echo "twenty: all re-aimed within $((slowest / 1000)).$((slowest % 1000 / 100)) s of the change (looking every 30 s)"
    all_asked "$old" 200 || fail "the look that took the change did not report the old hash: $(cat "$log")"
    wait_for 45 all_asked "$new" 304 || fail "after the change not every room reported the new hash: $(cat "$log")"
    grep -v '"Kavrel/'"$version"'"$' "$log" | grep -F school.ini &&
        fail "looks without User-Agent Kavrel/$version (above)"
    grep -F school.ini "$log" | grep -qv '" [0-9]* [0-9]* "-" "Kavrel' &&
        fail "looks sending a referer: $(grep -F school.ini "$log" | head -n 3)"
    echo "twenty: after the change each room reports the new hash; every look says User-Agent Kavrel/$version"
}

# --- the faults ----------------------------------------------------------------------------

faults() {
    local name url dir started expected
    local -A file_of=() url_of=() hash=() stamp=()
    # Where each fault's program looks, and the file served there until the
    # fault.
    local fault
    for fault in frozen:9091 refused:9092 reset:9090 trickle:9090 endless:9090; do
        name=${fault%:*}
        file_of[$name]="$py/$name.ini"
        url_of[$name]="http://127.0.0.1:${fault#*:}/$name.ini"
    done
    for name in html 404 500 loop big; do
        file_of[$name]="$www/f/$name.ini"
        url_of[$name]="http://127.0.0.1:9080/f/$name.ini"
    done
    for fault in wrong:9444 expired:9445 untrusted:9446; do
        name=${fault%:*}
        file_of[$name]="$www/$name.ini"
        url_of[$name]="https://127.0.0.1:${fault#*:}/$name.ini"
    done
    file_of[dns]="$www/dns.ini"
    url_of[dns]="http://school.kavrel.test:8080/dns.ini"
    file_of[chinese]="$www/课表 2/学校 课表.ini"
    url_of[chinese]="http://127.0.0.1:8080/课表 2/学校 课表.ini?版本=新 版"
    local names=(frozen refused reset trickle endless html 404 500 loop big wrong expired untrusted dns chinese)
    for name in "${names[@]}"; do
        publish "${file_of[$name]}" 3600
        start_program "$name" "${url_of[$name]}" "" own KAVREL_SCHOOL_LOOK_MS=2000
    done
    for name in "${names[@]}"; do
        wait_for 60 copy_is "$name" "${file_of[$name]}" || fail "$name: no copy of ${url_of[$name]} was kept"
        hash[$name]=$(sha "$(copy_of "$name")")
        stamp[$name]=$(stamp "$name")
    done
    echo "faults: fifteen programs each keep a copy of their URL's file"

    # A URL with Chinese and spaces is followed, asked for percent-encoded.
    state_is chinese "$good_http" || fail "the URL with Chinese and spaces"
    local encoded
    encoded=$("$python" -c 'import urllib.parse as u; print(u.quote("/课表 2/学校 课表.ini") + "?" + u.quote("版本") + "=" + u.quote("新 版"))')
    grep -qF "\"GET $encoded&room=kavrel-pc-7&have=" "$work/nginx-school/access.log" ||
        fail "no look asked for $encoded&room=kavrel-pc-7: $(grep -F ini? "$work/nginx-school/access.log" | tail -n 3)"
    echo "faults: a URL with Chinese and spaces followed, asked for as $encoded&room=kavrel-pc-7&have=..."

    # Everything goes wrong at once.
    started=$(now_ms)
    kill -STOP "$urlserver_9091"
    kill "$urlserver_9092"
    for name in reset trickle endless; do echo "$name" >"$modes/$name.ini"; done
    printf '<!DOCTYPE html>\n<html><head><title>请登录</title></head><body><h1>请先登录校园网</h1></body></html>\n' \
        >"$www/f/html.ini.new"
    mv "$www/f/html.ini.new" "$www/f/html.ini"
    rm "$www/f/404.ini"
    : >"$modes/500.ini"
    : >"$modes/loop.ini"
    truncate -s $((64 * 1024 * 1024 + 1)) "$www/f/big.ini.new"
    mv "$www/f/big.ini.new" "$www/f/big.ini"
    for cert in wrong expired untrusted; do
        cp "$tls/$cert.pem" "$work/$cert-now.pem"
        cp "$tls/$cert.key" "$work/$cert-now.key"
    done
    nginx -p "$work/nginx-faults" -c "$work/nginx-faults/nginx.conf" -s reload 2>/dev/null
    # The server's name gone from the hosts file, and the program started
    # again: it has only its copy from before.
    kill "$pid_dns" && wait "$pid_dns" 2>/dev/null || true
    printf '127.0.0.1 localhost\n' >"$work/hosts"
    start_program dns "${url_of[dns]}" "" own KAVREL_SCHOOL_LOOK_MS=2000
    # A look not answered says so at 10 s; the trickle's and the frozen
    # server's are the last to.
    sleep 10
    for name in frozen refused reset trickle endless html 404 500 loop big dns; do
        state_is "$name" "$failing_http" || fail "$name: the state line"
    done
    for name in wrong expired untrusted; do
        state_is "$name" "$bad_certificate" || fail "$name: the state line"
    done
    echo "faults: the state lines say so within $((($(now_ms) - started) / 1000)) s"

    # Each window ticks on: two readings 2 s apart, on the screen and in
    # words; each copy as it was.
    local -A before=()
    names=(frozen refused reset trickle endless html 404 500 loop big wrong expired untrusted dns)
    for name in "${names[@]}"; do
        field "$name" "$work/p/$name/tick1.png"
        before[$name]=$(count "$name")
    done
    sleep 2
    local after differs
    for name in "${names[@]}"; do
        alive "$name" || fail "$name: the program ended: $(tail -n 20 "$work/p/$name/log")"
        field "$name" "$work/p/$name/tick2.png"
        after=$(count "$name")
        differs=$(compare -metric AE "$work/p/$name/tick1.png" "$work/p/$name/tick2.png" null: 2>&1 || true)
        [ "$differs" != 0 ] || fail "$name: the countdown stood still on the screen"
        [ -n "$after" ] && [ $((before[$name] - after)) -ge 1 ] && [ $((before[$name] - after)) -le 5 ] ||
            fail "$name: the countdown read ${before[$name]} s, then $after s two seconds later"
        [ "$after" -gt 3000 ] || fail "$name: the window counts $after s, not to the copy's period end"
        [ "$(sha "$(copy_of "$name")")" = "${hash[$name]}" ] ||
            fail "$name: the copy's bytes changed: $(wc -c <"$(copy_of "$name")") bytes now, the file $(wc -c <"${file_of[$name]}") ($(cmp "$(copy_of "$name")" "${file_of[$name]}" 2>&1 | head -n 1)); the program: $(tail -n 5 "$work/p/$name/log")"
        [ "$(stamp "$name")" = "${stamp[$name]}" ] || fail "$name: the copy was rewritten"
    done
    echo "faults: every window ticks on to its copy's period end; every copy as it was"
}

# --- an hour without the network -------------------------------------------------------------

hour() {
    local file="$www/hour.ini" started first left hash stamped dropped
    publish "$file" 14400
    # Put there a minute ago: nginx's ETag is the time to the second and the
    # size, and the change below has the same size.
    touch -d "@$(($(date +%s) - 60))" "$file"
    # Its clock runs 60 times fast: an hour of it in a minute. Looks every
    # 30 s of its time, and gives a look up after 20 s of it.
    start_program hour http://127.0.0.1:8081/hour.ini "" own \
        LD_PRELOAD="$faketime_lib" FAKETIME="+0 x60" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    wait_for 30 copy_is hour "$file" || fail "hour: no copy of the file was kept"
    hash=$(sha "$(copy_of hour)")
    stamped=$(stamp hour)
    nft -f - <<EOF
table inet kavrel_url {
    chain output {
        type filter hook output priority 0; policy accept;
        tcp dport 8081 counter drop
    }
}
EOF
    first=$(count hour)
    [ -n "$first" ] || fail "hour: the countdown cannot be read"
    # Meanwhile the office moves the period end half an hour earlier.
    publish "$file" $((14400 - 1800))
    started=$(now_ms)
    while :; do
        left=$(count hour)
        [ -n "$left" ] || fail "hour: the countdown cannot be read"
        [ $((first - left)) -ge 3600 ] && break
        alive hour || fail "hour: the program ended: $(tail -n 20 "$work/p/hour/log")"
        [ "$(sha "$(copy_of hour)")" = "$hash" ] && [ "$(stamp hour)" = "$stamped" ] ||
            fail "hour: the copy changed without the network"
        [ $(($(now_ms) - started)) -lt 120000 ] || fail "hour: an hour of the program's clock took two minutes"
        sleep 2
    done
    # Still the copy's period end: what it counts and its clock agree.
    state_is hour "$failing_http" || fail "hour: after an hour without the network"
    field hour "$work/p/hour/tick1.png"
    sleep 0.5
    field hour "$work/p/hour/tick2.png"
    [ "$(compare -metric AE "$work/p/hour/tick1.png" "$work/p/hour/tick2.png" null: 2>&1 || true)" != 0 ] ||
        fail "hour: the countdown stood still"
    dropped=$(nft list table inet kavrel_url | grep -o 'packets [0-9]*' | head -n 1)
    echo "hour: an hour of its clock without the network ($dropped dropped): the copy unchanged, the window counting to its period end, the state line failing"

    # The count read just before the network comes back: the next look may
    # take the change within half a second.
    before=$(count hour)
    nft delete table inet kavrel_url
    back() { left=$(count hour); [ -n "$left" ] && [ "$left" -le $((before - 1500)) ]; }
    wait_for 10 back || fail "hour: the network back, the changed file was not taken (counts $left, before $before); the server saw: $(grep -F hour.ini "$work/nginx-school/access.log" | tail -n 5)"
    copy_is hour "$file" || fail "hour: the changed file taken but not kept as the copy"
    state_is hour "$good_http" || fail "hour: the network back"
    echo "hour: the network back, the next look took the changed file (count $before -> $left s)"
}

# --- all three, side by side -----------------------------------------------------------------

begun=$(now_ms)
status=0
# KAVREL_URL_PARTS="faults hour" runs only those.
parts=${KAVREL_URL_PARTS:-twenty faults hour}
for part in $parts; do
    ("$part") >"$work/$part.out" 2>&1 &
    eval "part_$part=$!"
done
for part in $parts; do
    wait "$(var part "$part")" || status=1
    cat "$work/$part.out"
done
[ "$status" = 0 ] || exit 1
echo "all in $((($(now_ms) - begun) / 1000)) s"
