#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web server the URL looker's tests look at: Debian's nginx on
# 127.0.0.1 with a configuration of the tests' own (ETags on, an access log,
# places that answer as a broken or moved school file would), serving
# DIR/www over http on the port in DIR/port and over https on the one in
# DIR/https-port, with a certificate for 127.0.0.1 from a test authority
# (DIR/ca.pem) that the system does not trust; DIR/certs holds that
# authority alone, as a folder of hashed names, for a test to mount over the
# system's. On the port in DIR/wrong-name-port the same authority's
# certificate names another host. Runs on the host, also for the Windows
# suite under Wine, whose programs reach the host's 127.0.0.1.
#
# usage: web-server.sh start DIR   (DIR is made afresh)
#        web-server.sh stop DIR
set -euo pipefail

command=$1
dir=$2

stop() {
    if [ -f "$dir/nginx.pid" ]; then
        kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
        for _ in $(seq 50); do
            [ -f "$dir/nginx.pid" ] || break
            sleep 0.1
        done
    fi
}

case "$command" in
stop)
    stop
    exit 0
    ;;
start) ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

nginx=$(PATH=$PATH:/usr/sbin command -v nginx) || { echo "nginx is missing (scripts/install-deps)"; exit 1; }
command -v openssl >/dev/null || { echo "openssl is missing (scripts/install-deps)"; exit 1; }

stop
rm -rf "$dir"
mkdir -p "$dir/www/noetag" "$dir/www/cookie" "$dir/logs"
dir=$(cd "$dir" && pwd)
{
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kavrel test authority" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$dir/ca.key" -out "$dir/ca.pem"
    # name, subjectAltName
    for leaf in "server IP:127.0.0.1" "wrong DNS:wrong.example"; do
        read -r name alt <<<"$leaf"
        openssl req -newkey rsa:2048 -nodes -subj "/CN=${alt#*:}" \
            -keyout "$dir/$name.key" -out "$dir/$name.csr"
        printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$alt" >"$dir/$name.ext"
        openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
            -days 2 -extfile "$dir/$name.ext" -out "$dir/$name.pem"
    done
} >"$dir/logs/openssl.log" 2>&1 || { cat "$dir/logs/openssl.log"; exit 1; }
mkdir -p "$dir/certs"
cp "$dir/ca.pem" "$dir/certs/$(openssl x509 -hash -noout -in "$dir/ca.pem").0"

for _ in $(seq 20); do
    port=$((20000 + RANDOM % 15000))
    https_port=$((port + 15000))
    wrong_port=$((port + 30000))
    {
        # Its workers would otherwise run as nobody, who may not read DIR.
        [ "$(id -u)" -eq 0 ] && echo "user root;"
        cat <<EOF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 256; }
http {
  access_log $dir/logs/access.log combined;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$port;
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $dir/server.pem;
    ssl_certificate_key $dir/server.key;
    root $dir/www;
    etag on;
    location /noetag/ { etag off; }
    # A school file behind a site that sets a dated cookie, as many do.
    location /cookie/ { add_header Set-Cookie "session=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/"; }
    location = /error { return 500; }
    location = /loop { return 302 /loop; }
    location = /moved { return 301 /school.ini; }
    location = /tohttps { return 301 https://127.0.0.1:1/school.ini; }
  }
  server {
    listen 127.0.0.1:$wrong_port ssl;
    ssl_certificate $dir/wrong.pem;
    ssl_certificate_key $dir/wrong.key;
    root $dir/www;
  }
}
EOF
    } >"$dir/nginx.conf"
    # nginx checks its ports before it leaves for the background: a port
    # taken meanwhile fails here, and another pair is tried.
    if "$nginx" -p "$dir" -e "$dir/logs/error.log" -c "$dir/nginx.conf" 2>>"$dir/logs/start.log"; then
        echo "$port" >"$dir/port"
        echo "$https_port" >"$dir/https-port"
        echo "$wrong_port" >"$dir/wrong-name-port"
        exit 0
    fi
done
echo "nginx did not start:"
cat "$dir/logs/start.log" "$dir/logs/error.log" 2>/dev/null
exit 1
