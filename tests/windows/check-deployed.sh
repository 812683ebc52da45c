#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The deployed folder as it is handed out. Kavrel.exe is a Windows GUI
# program (no console window) carrying the project's version in its
# resources. Every DLL that it, its plugins and its DLLs import is in the
# folder or is one of Windows' own: in a Wine prefix's system32, which holds
# Windows' DLLs under their Windows names, or an API set (api-ms-win-*,
# ext-ms-win-*), a name that the loader of Windows 8 and later maps to a
# system DLL. Fails, naming them, when something would be missing on a
# computer without Qt.
#
# usage: check-deployed.sh DEPLOYED_FOLDER WINE_PREFIX WINDOWS VERSION
#   WINDOWS  what the prefix reports (see windows/wine-prefix)
set -euo pipefail

folder=$1
prefix=$2
windows=$3
version=$4
"$(dirname "$0")/../../windows/wine-prefix" "$prefix" "$windows"
system32=$prefix/drive_c/windows/system32

[ -f "$folder/Kavrel.exe" ] || { echo "FAIL: no Kavrel.exe in $folder"; exit 1; }
[ -f "$folder/platforms/qwindows.dll" ] || { echo "FAIL: no platforms/qwindows.dll in $folder"; exit 1; }
# Qt's Chinese texts, a Qt translation file ("qm" files start with this magic).
qm=$folder/translations/qtbase_zh_CN.qm
[ -f "$qm" ] || { echo "FAIL: no translations/qtbase_zh_CN.qm in $folder"; exit 1; }
[ "$(head -c 16 "$qm" | od -An -tx1 | tr -d ' \n')" = 3cb86418caef9c95cd211cbf60a1bddd ] \
    || { echo "FAIL: translations/qtbase_zh_CN.qm is no Qt translation file"; exit 1; }
echo "translations/qtbase_zh_CN.qm: Qt's Chinese texts"
x86_64-w64-mingw32-objdump -p "$folder/Kavrel.exe" | grep -e 'Subsystem.*(Windows GUI)' >/dev/null \
    || { echo "FAIL: Kavrel.exe is not a Windows GUI program"; exit 1; }
strings -el "$folder/Kavrel.exe" | grep -A1 -x FileVersion | grep -x "$version" >/dev/null \
    || { echo "FAIL: Kavrel.exe carries no FileVersion $version"; exit 1; }
echo "Kavrel.exe: a Windows GUI program, version $version"

have() { # a file of that name, in any case, directly in the folder
    [ -n "$(find "$2" -maxdepth 1 -iname "$1" -print -quit)" ]
}

missing=0
checked=0
while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    while read -r dll; do
        case "${dll,,}" in api-ms-win-*|ext-ms-win-*) continue ;; esac
        if ! have "$dll" "$folder" && ! have "$dll" "$system32"; then
            echo "FAIL: ${file#"$folder"/} imports $dll, which is neither beside Kavrel.exe nor part of Windows"
            missing=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p')
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

[ "$missing" = 0 ] || exit 1
echo "PASS: the imports of $checked files are all present"
