#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What scripts/build-windows-qt5 takes for a cached Windows Qt 5, and when it
# refuses, without building one: a half-built folder (a build killed before
# its move into place) is not taken, nor one of another key; another Debian
# revision of 5.15.8 is taken under a key of its own; another upstream
# version and a source that cannot be fetched stop it with a plain message.
# The OpenSSL it links is cached alike, and its key is part of the Qt's.
#
# usage: qt5-cache.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
script=$root/scripts/build-windows-qt5
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KAVREL_CACHE=$work/cache

status() { "$script" --status; }
# A folder that looks like an installed Windows Qt 5.
fake_qt() {
    mkdir -p "$1/lib/cmake/Qt5" "$1/bin"
    touch "$1/lib/cmake/Qt5/Qt5Config.cmake" "$1/bin/Qt5Widgets.dll"
    printf '#!/bin/sh\n' >"$1/bin/moc"
    chmod +x "$1/bin/moc"
}

read -r state prefix <<<"$(status)"
[ "$state" = missing ] || fail "an empty cache has a Qt: $state $prefix"
case "$prefix" in
    "$KAVREL_CACHE"/qt5-5.15.8-*) ;;
    *) fail "the Qt would go to $prefix, not to $KAVREL_CACHE/qt5-5.15.8-<key>" ;;
esac
name=$(basename "$prefix")

# Killed while installing: the staged copy and the build folder are there,
# the prefix is not.
fake_qt "$KAVREL_CACHE/stage-$name$prefix"
mkdir -p "$KAVREL_CACHE/build-$name"
[ "$(status)" = "missing $prefix" ] || fail "a half-built Qt counts as cached"
# A prefix with the files of a complete one but its moc missing.
fake_qt "$prefix"
rm "$prefix/bin/moc"
[ "$(status)" = "missing $prefix" ] || fail "a Qt without its host tools counts as cached"
rm -rf "$prefix"

fake_qt "$KAVREL_CACHE/qt5-5.15.8-0123456789abcdef"
[ "$(status)" = "missing $prefix" ] || fail "a Qt of another key counts as cached"

fake_qt "$prefix"
[ "$(status)" = "cached $prefix" ] || fail "the complete Qt of this key is not taken"
echo "taken: only the complete folder of this build's key"

# Another Debian revision of the same upstream version: another key.
read -r state other <<<"$(QT5_DEBIAN_VERSION=5.15.8+dfsg-11+deb12u9 "$script" --status)"
[ "$state" = missing ] && [ "$other" != "$prefix" ] || fail "another Debian revision keeps the key"
case "$other" in "$KAVREL_CACHE"/qt5-5.15.8-*) ;; *) fail "another revision would go to $other" ;; esac
echo "another Debian revision of 5.15.8: taken, under another key"

# A changed configure option: another key.
mkdir -p "$work/tree/scripts"
cp "$script" "$root/scripts/fetch-debian-source" "$root/scripts/build-windows-openssl" "$work/tree/scripts/"
sed -i 's/^    -no-gif$/    -gif/' "$work/tree/scripts/build-windows-qt5"
read -r state other <<<"$("$work/tree/scripts/build-windows-qt5" --status)"
[ "$state" = missing ] && [ "$other" != "$prefix" ] || fail "a changed configure option keeps the key"
echo "another key: a changed configure option"

# Another OpenSSL (a Debian revision, a changed option): another OpenSSL
# folder, and with it another Qt key; another upstream series, a plain stop.
openssl_script=$root/scripts/build-windows-openssl
read -r state openssl <<<"$("$openssl_script" --status)"
[ "$state" = missing ] || fail "an empty cache has an OpenSSL: $state $openssl"
case "$openssl" in "$KAVREL_CACHE"/openssl-3.0.*) ;; *) fail "the OpenSSL would go to $openssl" ;; esac
mkdir -p "$openssl/include/openssl" "$openssl/lib" "$openssl/bin"
touch "$openssl/include/openssl/ssl.h" "$openssl/lib/libssl.dll.a"
[ "$("$openssl_script" --status)" = "missing $openssl" ] || fail "an OpenSSL without its DLLs counts as cached"
touch "$openssl/bin/libcrypto-3-x64.dll"
[ "$("$openssl_script" --status)" = "cached $openssl" ] || fail "the complete OpenSSL of this key is not taken"
read -r state other <<<"$(OPENSSL_DEBIAN_VERSION=3.0.22-1~deb12u9 "$script" --status)"
[ "$state" = missing ] && [ "$other" != "$prefix" ] || fail "another OpenSSL revision keeps the Qt's key"
sed -i 's/^    no-legacy$/    legacy/' "$work/tree/scripts/build-windows-openssl"
sed -i 's/^    -gif$/    -no-gif/' "$work/tree/scripts/build-windows-qt5"
read -r state other <<<"$("$work/tree/scripts/build-windows-qt5" --status)"
[ "$state" = missing ] && [ "$other" != "$prefix" ] || fail "a changed OpenSSL option keeps the Qt's key"
if message=$(OPENSSL_DEBIAN_VERSION=3.2.1-3 "$openssl_script" --status 2>&1); then
    fail "went on with an untried OpenSSL: $message"
fi
echo "$message" | grep -e "never tried with" >/dev/null || fail "no plain message for an untried OpenSSL: $message"
echo "another key: another OpenSSL revision or option; refused: $message"

# Another upstream version: a plain stop.
if message=$(QT5_DEBIAN_VERSION=5.15.10+dfsg-2 "$script" --status 2>&1); then
    fail "went on with an untried upstream Qt: $message"
fi
echo "$message" | grep -e "never tried with" >/dev/null || fail "no plain message for an untried upstream Qt: $message"
echo "refused: $message"

# No way to the archive (a network namespace of its own): a plain stop,
# nothing left behind.
if command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
    rm -rf "$KAVREL_CACHE"
    if message=$(unshare -n "$script" 2>&1); then
        fail "built a Qt without reaching the archive"
    fi
    echo "$message" | tail -n 1 | grep -e "stopping" >/dev/null || fail "no plain message without the archive: $message"
    echo "refused: $(echo "$message" | tail -n 1)"
    [ "$(status)" = "missing $prefix" ] || fail "a failed fetch left a Qt behind"
    [ -z "$(ls "$KAVREL_CACHE/source" 2>/dev/null)" ] || fail "a failed fetch left a source behind: $(ls "$KAVREL_CACHE/source")"
else
    echo "no network namespace here: the fetch failure was not tried"
fi
echo "PASS"
