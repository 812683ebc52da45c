#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# "make install", "make uninstall" and "make clean" as a Linux teacher meets
# them, in a home of its own whose name holds a space, Chinese, &, % and a backslash: the
# program installed with the schedule "make run" saved beside it, the menu
# entry (valid, starting that program by its full path), the autostart entry
# only with AUTOSTART=1, a second install keeping the schedule the installed
# program saved, the uninstall keeping Kavrel.ini, and "make clean" keeping
# build/Kavrel.ini.
#
# usage: install.sh PATH/TO/Kavrel
set -euo pipefail

program=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME="$work/张 老师 & 100%\\x"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
installed="$HOME/.local/share/kavrel"
menu_entry="$HOME/.local/share/applications/kavrel.desktop"
autostart_entry="$HOME/.config/autostart/kavrel.desktop"

# What "make install" is given: the build folder with the program and the
# schedule "make run" saved there.
mkdir -p "$work/build"
cp "$program" "$work/build/Kavrel"
cp "$(dirname "$program")/kavrel_url.so" "$work/build/kavrel_url.so"
printf '[\xd0\xc7\xc6\xda1]\r\n\xb5\xda0\xbd\xda=8:05:00\r\n' >"$work/build/Kavrel.ini"
cp "$work/build/Kavrel.ini" "$work/made-run.ini"

# The program an entry starts: its Exec line read as a desktop entry's
# value (\\ a backslash), its field codes expanded (%% a %), and the whole
# path in double quotes unquoted (\ before " ` $ \).
entry_program() {
    local exec
    exec=$(sed -n 's/^Exec=//p' "$1")
    case "$exec" in \"*\") ;; *) fail "$1: Exec=$exec is not one quoted path" ;; esac
    exec=${exec#\"}
    exec=${exec%\"}
    exec=${exec//\\\\/\\}
    exec=${exec//%%/%}
    printf '%s' "$exec" | sed -e 's/\\\(["`$\\]\)/\1/g'
}

check_entry() {
    [ -f "$1" ] || fail "no entry $1"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$1" || fail "$1 is not a valid desktop entry"
    fi
    [ "$(entry_program "$1")" = "$installed/Kavrel" ] || fail "$1 starts $(entry_program "$1"), not $installed/Kavrel"
}

"$source_dir/scripts/user-install" install "$work/build" 1
[ -x "$installed/Kavrel" ] || fail "no program in $installed"
cmp -s "$installed/kavrel_url.so" "$work/build/kavrel_url.so" || fail "the install did not put kavrel_url.so beside the program"
cmp -s "$installed/Kavrel.ini" "$work/made-run.ini" || fail "the install did not copy build/Kavrel.ini beside the program"
check_entry "$menu_entry"
check_entry "$autostart_entry"
[ -f "$HOME/.local/share/icons/hicolor/32x32/apps/kavrel.png" ] || fail "no icon"
echo "installed with the schedule, the menu entry and the autostart entry"

# The installed program, started as its entry starts it, keeps its schedule
# beside itself: its own --set-school-file writes into that Kavrel.ini.
QT_QPA_PLATFORM=offscreen "$(entry_program "$menu_entry")" --set-school-file /mnt/school/Kavrel.ini \
    || fail "the installed program could not write its Kavrel.ini"
LC_ALL=C grep -q $'^\xd1\xa7\xd0\xa3\xbf\xce\xb1\xed=/mnt/school/Kavrel.ini\r$' "$installed/Kavrel.ini" \
    || fail "the installed program did not write the Kavrel.ini beside it: $(xxd "$installed/Kavrel.ini" | tail -n 3)"
cp "$installed/Kavrel.ini" "$work/saved.ini"
echo "the installed program saves into $installed/Kavrel.ini"

# Installing again (an update, without AUTOSTART) keeps the schedule the
# program saved, over the one in build/, and takes the autostart entry away.
"$source_dir/scripts/user-install" install "$work/build"
cmp -s "$installed/Kavrel.ini" "$work/saved.ini" || fail "a second install replaced the installed Kavrel.ini"
[ ! -e "$autostart_entry" ] || fail "an install without AUTOSTART=1 left the autostart entry"
check_entry "$menu_entry"
echo "a second install kept the installed schedule and, without AUTOSTART=1, no autostart entry"

# The uninstall takes everything but the schedule.
printf '4242\nKavrel\nclassroom\n' >"$installed/Kavrel.ini.lock"
"$source_dir/scripts/user-install" uninstall
for file in "$installed/Kavrel" "$installed/kavrel_url.so" "$installed/Kavrel.ini.lock" "$menu_entry" "$autostart_entry" \
    "$HOME/.local/share/icons/hicolor/32x32/apps/kavrel.png"; do
    [ ! -e "$file" ] || fail "the uninstall left $file"
done
cmp -s "$installed/Kavrel.ini" "$work/saved.ini" || fail "the uninstall did not keep Kavrel.ini"
echo "the uninstall removed the program and its entries and kept Kavrel.ini"

# "make clean" in a tree of its own: the build goes, build/Kavrel.ini stays.
mkdir -p "$work/tree/build/asan" "$work/tree/dist"
cp "$source_dir/Makefile" "$work/tree/"
cp "$work/made-run.ini" "$work/tree/build/Kavrel.ini"
touch "$work/tree/build/Kavrel" "$work/tree/build/CMakeCache.txt" "$work/tree/dist/Kavrel-setup.exe"
make -s -C "$work/tree" clean
[ "$(cd "$work/tree" && find build dist 2>/dev/null)" = "$(printf 'build\nbuild/Kavrel.ini')" ] \
    || fail "make clean left: $(cd "$work/tree" && find build dist 2>/dev/null | tr '\n' ' ')"
cmp -s "$work/tree/build/Kavrel.ini" "$work/made-run.ini" || fail "make clean changed build/Kavrel.ini"
echo "make clean removed the build and kept build/Kavrel.ini"
echo PASS
