#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows version that programs in a test prefix are told, as Qt reads
# it: the Windows 7 build's suite must really run as Windows 7 (6.1.7601),
# where Qt 5 takes its Windows 7 paths.
#
# usage: reported-version.sh WINE_PREFIX WINDOWS WINPROBE_EXE EXPECTED
#   WINDOWS   what the prefix is set to report (see windows/wine-prefix)
#   EXPECTED  the start of the version it must report, such as 6.1.7601
set -euo pipefail

prefix=$(realpath -m "$1")
windows=$2
winprobe=$3
expected=$4
"$(dirname "$0")/../../windows/wine-prefix" "$prefix" "$windows"

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
out=$(mktemp)
trap 'rm -f "$out"' EXIT
path=$(realpath -m "$out")
wine "$winprobe" version "Z:${path//\//\\}" >/dev/null 2>&1 || { echo "FAIL: winprobe could not read the version"; exit 1; }
reported=$(tr -d '\r\n' <"$out")
case "$reported" in
    "$expected"*) echo "PASS: programs in the prefix ($windows) are told Windows $reported" ;;
    *) echo "FAIL: programs in the prefix ($windows) are told Windows $reported, not $expected"; exit 1 ;;
esac
