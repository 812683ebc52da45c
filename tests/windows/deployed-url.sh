#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The deployed folder holds all that a look at a school URL needs: from a
# copy of it, told by a qt.conf to take Qt's plugins from there alone (not
# from the Windows Qt this machine built), with no DLL folder on Wine's
# path, urlprobe.exe reads an http and an https URL of the tests' nginx, in
# a Wine prefix where the test authority is in the machine's root store.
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

status=0
for url in "http://127.0.0.1:$(cat "$web/port")/deployed.ini" "https://127.0.0.1:$(cat "$web/https-port")/deployed.ini"; do
    if out=$("$wine_run" "$prefix" "$version" "" "$copy/$(basename "$probe")" "$url" 2>&1); then
        echo "read $url: $out"
    else
        echo "FAIL: $url from the deployed folder: $out"
        status=1
    fi
done
exit "$status"
