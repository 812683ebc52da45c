#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What scripts/build-windows-qt takes for a cached Windows Qt, and when it
# refuses, without building one: a half-built folder (a build killed before
# its rename) is not taken, nor one built with other options or another
# toolchain; a host Qt version never tried and a source that cannot be
# fetched stop it with a plain message.
#
# usage: qt-cache.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KAVREL_CACHE=$work/cache

status() { "$1/scripts/build-windows-qt" --status; }
# A folder that looks like an installed Windows Qt.
fake_qt() {
    mkdir -p "$1/lib/cmake/Qt6" "$1/bin"
    touch "$1/lib/cmake/Qt6/Qt6Config.cmake" "$1/bin/Qt6Widgets.dll"
}

read -r state prefix <<<"$(status "$root")"
[ "$state" = missing ] || fail "an empty cache has a Qt: $state $prefix"
case "$prefix" in
    "$KAVREL_CACHE"/6.4.2-*) ;;
    *) fail "the Qt would go to $prefix, not to $KAVREL_CACHE/<version>-<key>" ;;
esac

# Killed after installing, before the rename.
fake_qt "$prefix.partial"
mkdir -p "$KAVREL_CACHE/build-$(basename "$prefix")"
[ "$(status "$root")" = "missing $prefix" ] || fail "a half-built Qt counts as cached"

# Built with other options: another key, another folder.
fake_qt "$KAVREL_CACHE/6.4.2-0123456789abcdef"
[ "$(status "$root")" = "missing $prefix" ] || fail "a Qt of another key counts as cached"

fake_qt "$prefix"
[ "$(status "$root")" = "cached $prefix" ] || fail "the complete Qt of this key is not taken"
echo "taken: only the complete folder of this build's key"

# A copy of the script and the toolchain file, changed one at a time.
copy=$work/tree
mkdir -p "$copy/scripts" "$copy/cmake"
cp "$root/scripts/build-windows-qt" "$copy/scripts/"
cp "$root/cmake/mingw-w64-x86_64.cmake" "$copy/cmake/"
[ "$(status "$copy")" = "cached $prefix" ] || fail "the same script and toolchain give another key"

echo "# another setting" >>"$copy/cmake/mingw-w64-x86_64.cmake"
read -r state other <<<"$(status "$copy")"
[ "$state" = missing ] && [ "$other" != "$prefix" ] || fail "a changed toolchain file keeps the key"
cp "$root/cmake/mingw-w64-x86_64.cmake" "$copy/cmake/"

sed -i 's/^    -DFEATURE_gif=OFF$/    -DFEATURE_gif=ON/' "$copy/scripts/build-windows-qt"
read -r state other <<<"$(status "$copy")"
[ "$state" = missing ] && [ "$other" != "$prefix" ] || fail "a changed configure option keeps the key"
echo "another key: a changed toolchain file, a changed configure option"

# A host Qt this script was never tried with.
cp "$root/scripts/build-windows-qt" "$copy/scripts/"
sed -i 's/^tried_versions=.*/tried_versions="6.4.1+dfsg-1"/' "$copy/scripts/build-windows-qt"
if message=$(status "$copy" 2>&1); then
    fail "went on with an untried host Qt: $message"
fi
echo "$message" | grep -e "never tried with" >/dev/null || fail "no plain message for an untried host Qt: $message"
echo "refused: $message"

# No way to the archive (a network namespace of its own): a plain stop.
if command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
    rm -rf "$KAVREL_CACHE"
    if message=$(unshare -n "$root/scripts/build-windows-qt" 2>&1); then
        fail "built a Qt without reaching the archive"
    fi
    echo "$message" | tail -n 1 | grep -e "stopping" >/dev/null || fail "no plain message without the archive: $message"
    echo "refused: $(echo "$message" | tail -n 1)"
    [ "$(status "$root")" = "missing $prefix" ] || fail "a failed fetch left a Qt behind"
else
    echo "no network namespace here: the fetch failure was not tried"
fi
echo "PASS"
