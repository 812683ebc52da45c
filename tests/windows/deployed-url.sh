#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The deployed folder holds all that a look at a school URL needs: from a
# copy of it, told by a qt.conf to take Qt's plugins from there alone (not
# from the Windows Qt this machine built), with no DLL folder on Wine's
# path, urlprobe.exe reads an http and an https URL of the tests' nginx, in
# a Wine prefix where the test authority is in the machine's root store, and
# each time exits promptly.
#
# usage: deployed-url.sh WINE_RUN PREFIX VERSION DEPLOYED_DIR URLPROBE_EXE WEB_DIR ADDROOT_EXE
set -euo pipefail

wine_run=$1
prefix=$2
version=$3
deployed=$4
probe=$5
web=$6
addroot=$7

der=$(dirname "$probe")/test-authority.der
openssl x509 -in "$web/ca.pem" -outform DER -out "$der"
d=$(realpath -m "$der")
"$wine_run" "$prefix" "$version" "" "$addroot" "Z:${d//\//\\}"

copy=$(dirname "$probe")/Kavrel
rm -rf "$copy"
cp -r "$deployed" "$copy"
cp "$probe" "$copy/"
printf '[Paths]\nPrefix=.\nPlugins=.\n' >"$copy/qt.conf"
printf '[\xe6\x98\x9f\xe6\x9c\x9f1]\r\n\xe7\xac\xac0\xe8\x8a\x82=8:45:00\r\n' >"$web/www/deployed.ini"

mkdir -p "$web/www/cookie"
cp "$web/www/deployed.ini" "$web/www/cookie/deployed.ini"

# Each probe reads, then exits as a program does: a probe still there
# after 60 s hangs at its exit. The site that sets a dated cookie makes the
# network module match a regular expression on the looks' thread, which
# must not keep the process from ending; so it is read several times.
status=0
http=http://127.0.0.1:$(cat "$web/port")
https=https://127.0.0.1:$(cat "$web/https-port")
for url in "$http/deployed.ini" "$https/deployed.ini" "$http/cookie/deployed.ini" "$https/cookie/deployed.ini" \
    "$http/cookie/deployed.ini" "$https/cookie/deployed.ini"; do
    code=0
    out=$(timeout 60 "$wine_run" "$prefix" "$version" "" "$copy/$(basename "$probe")" "$url" 2>&1) || code=$?
    if [ "$code" = 0 ]; then
        echo "read $url: $out"
    elif [ "$code" = 124 ]; then
        echo "FAIL: the probe that read $url from the deployed folder did not exit within 60 s: $out"
        status=1
    else
        echo "FAIL: $url from the deployed folder: $out"
        status=1
    fi
done
exit "$status"
