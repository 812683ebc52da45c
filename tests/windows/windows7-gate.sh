#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails where Windows 7 SP1 would refuse to load a file: for every PE file
# (.exe, .dll) given or found in the folders given, from its headers and
# import table (objdump -p):
#   - an operating system or subsystem version above 6.1 in its header;
#   - an imported DLL that is neither one of the files checked nor on
#     windows7-dlls.txt (the DLLs Windows 7 SP1 has);
#   - an imported function on windows8-functions.txt (those first in
#     Windows 8 or later).
# Under Wine this cannot be seen: Wine exports its Windows 10 functions
# whatever version it reports.
#
# usage: windows7-gate.sh FOLDER_OR_FILE...
#        windows7-gate.sh --self-test   builds small programs with mingw-w64
#                                       that Windows 7 refuses and checks
#                                       that the gate fails each
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "FAIL: $objdump is missing (scripts/install-deps windows)"; exit 1; }

# The lists, without comments: DLL names in lower case; function names.
windows7_dlls=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/windows7-dlls.txt" | tr 'A-Z' 'a-z' | tr -d ' \t')
windows8_functions=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/windows8-functions.txt" | awk -F'|' '{ gsub(/[ \t]/, "", $1); print $1 }')

gate() {
    local files=() arg
    for arg in "$@"; do
        if [ -d "$arg" ]; then
            while IFS= read -r -d '' f; do files+=("$f"); done \
                < <(find "$arg" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
        else
            files+=("$arg")
        fi
    done
    [ ${#files[@]} -gt 0 ] || { echo "FAIL: no PE file in $*"; return 1; }

    # Shipped alongside: these may be imported whatever the lists say.
    local shipped
    shipped=$(for f in "${files[@]}"; do basename "$f"; done | tr 'A-Z' 'a-z')

    local findings=0 file dump
    for file in "${files[@]}"; do
        dump=$("$objdump" -p "$file" 2>/dev/null) || { echo "$file: not a PE file objdump can read"; findings=1; continue; }
        # The versions in the optional header.
        local line
        while read -r line; do
            echo "$file: $line"
            findings=1
        done < <(awk '
            $1 == "MajorOSystemVersion"    { os_major = $2 }  $1 == "MinorOSystemVersion"    { os_minor = $2 }
            $1 == "MajorSubsystemVersion"  { ss_major = $2 }  $1 == "MinorSubsystemVersion"  { ss_minor = $2 }
            END {
                if (os_major * 100 + os_minor > 601) printf "asks for operating system version %d.%d, above 6.1\n", os_major, os_minor
                if (ss_major * 100 + ss_minor > 601) printf "asks for subsystem version %d.%d, above 6.1\n", ss_major, ss_minor
            }' <<<"$dump")
        # "DLL function" for each import.
        local dll function
        while read -r dll function; do
            if [ "$function" = "-" ]; then
                if ! grep -qxF "${dll,,}" <<<"$shipped" && ! grep -qxF "${dll,,}" <<<"$windows7_dlls"; then
                    echo "$file: imports $dll, which Windows 7 SP1 does not have"
                    findings=1
                fi
            elif grep -qxF "$function" <<<"$windows8_functions"; then
                echo "$file: imports $function from $dll, first in $(awk -F'|' -v f="$function" '
                    { name = $1; gsub(/[ \t]/, "", name) } name == f { gsub(/^[ \t]+|[ \t]+$/, "", $3); print $3; exit }' \
                    "$here/windows8-functions.txt")"
                findings=1
            fi
        done < <(awk '
            /^[ \t]*DLL Name:/ { dll = $3; print dll, "-"; inlist = 0; next }
            /^[ \t]*vma:[ \t]+Hint\/Ord/ { inlist = (dll != ""); next }
            inlist && NF == 0 { inlist = 0; dll = ""; next }
            inlist && NF >= 3 { print dll, $3 }' <<<"$dump")
    done
    [ "$findings" = 0 ] || return 1
    echo "PASS: ${#files[@]} PE files load on Windows 7 SP1, as far as their headers and imports tell"
}

self_test() {
    local cc=x86_64-w64-mingw32-gcc-posix output
    command -v "$cc" >/dev/null || { echo "FAIL: $cc is missing (scripts/install-deps windows)"; exit 1; }
    work=$(mktemp -d)
    trap 'rm -rf "${work:?}"' EXIT
    cat >"$work/plain.c" <<'C'
#include <windows.h>
int main(void) { Sleep(0); return 0; }
C
    cat >"$work/wait.c" <<'C'
#include <windows.h>
int main(void)
{
    volatile LONG value = 0;
    LONG undesired = 1;
    WaitOnAddress(&value, &undesired, sizeof value, 0);
    return 0;
}
C
    "$cc" -O1 -o "$work/plain.exe" "$work/plain.c"
    "$cc" -O1 -o "$work/wait.exe" "$work/wait.c" -lsynchronization
    "$cc" -O1 -o "$work/subsystem62.exe" "$work/plain.c" -Wl,--major-subsystem-version,6,--minor-subsystem-version,2

    local failed=0
    expect() { # file, pass|fail, text the verdict must hold
        local status=0
        output=$(gate "$work/$1") || status=$?
        echo "$output" | sed 's/^/    /'
        if { [ "$2" = pass ] && [ "$status" != 0 ]; } || { [ "$2" = fail ] && [ "$status" = 0 ]; }; then
            echo "FAIL: the gate should $2 $1"
            failed=1
        elif ! grep -qF "$3" <<<"$output"; then
            echo "FAIL: the gate's verdict on $1 does not say \"$3\""
            failed=1
        else
            echo "ok: the gate's verdict on $1 is $2"
        fi
    }
    expect plain.exe pass "PASS"
    expect wait.exe fail "imports WaitOnAddress from api-ms-win-core-synch-l1-2-0.dll, first in Windows 8"
    expect subsystem62.exe fail "asks for subsystem version 6.2, above 6.1"
    [ "$failed" = 0 ] || exit 1
    echo "PASS: the gate fails a program importing WaitOnAddress and one asking for subsystem 6.2"
}

if [ "${1:-}" = --self-test ]; then
    self_test
else
    [ $# -gt 0 ] || { echo "usage: windows7-gate.sh FOLDER_OR_FILE... | --self-test" >&2; exit 2; }
    gate "$@"
fi
