#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End to end under Wine on a real X server: the deployed Kavrel.exe as a user
# meets it, seen from outside (xdotool, screenshots, and winprobe.exe for what
# only Windows knows: its window rectangles and its clipboard).
#
# usage: e2e.sh MODE DEPLOYED_FOLDER SETUP_EXE WINPROBE_EXE [SCREENSHOT_DIR]
#   bare       Wine straight on Xvfb, no window manager: the window's place
#              and size, on top, the ticking red countdown, the lime check
#              box, the editor, 保存 writing Kavrel.ini beside the exe in GBK
#              with CR LF, its message's button reading 确定 (Qt's Chinese),
#              the message when a folder is in the file's way, and the 2x
#              window (大小=2) in its place
#   scaled     bare, on a screen of 144 dpi (Windows' 150 %): the window and
#              its gap to the screen's bottom scaled by 1.5, as Windows
#              scales programs that know high dpi; then so with 白板模式,
#              frameless
#   desktop    in Wine's virtual desktop, where Windows' own frame is drawn:
#              the frame as drawn against the screen's right edge, its bottom
#              30 pixels above the screen's, the same look, and the framed 2x
#              window in its place
#   installer  a user whose profile folder is "张 老师": a silent install, the
#              installed program saving its schedule, an upgrade over the
#              running program that keeps Kavrel.ini, /SCHOOL= under a
#              non-Chinese locale writing the school file's path in GBK into
#              an existing and a new Kavrel.ini, an upgrade without it that
#              keeps it, /SCHOOL= with a URL and /ROOM= written the same way
#              and kept, an ftp URL refused, upgrades without /AUTOSTART keeping the earlier
#              choice, the uninstall that keeps Kavrel.ini and removes a
#              lock a save left beside it and the school file's copy, and an
#              uninstall that cannot close a Kavrel on another desktop:
#              silently exit code 2, interactively a box naming what remains,
#              nothing removed
#   school     two programs from two folders follow one school file on a
#              drive letter Wine maps (S:), take a change and re-aim
#   url        three programs follow a school file on the tests' nginx
#              (KAVREL_WEB_DIR, tests/web-server.sh), its test authority in
#              the prefix's machine root store (KAVREL_ADDROOT): over http
#              and over https each keeps the served bytes as its copy, asks
#              with its room and the copy's hash, takes a change and
#              re-aims; one whose server's certificate names another host
#              refuses it, asks nothing and keeps its copy; each then ends
#              promptly when closed
#   chime      提示音=1 with a period end 25 s ahead (after a first start
#              that warms the prefix), heard through
#              Wine's PulseAudio driver in a PulseAudio server of the test's
#              own (tests/e2e/soundserver.sh): one chime, within 0.5 s of the
#              end, and nothing else
#   board      in Wine's virtual desktop, where Wine's own stacking order
#              decides what is drawn, with 白板模式=1: the window frameless
#              in its place and on top; a click on its check box pauses the
#              countdown while a plain program keeps the foreground, which
#              设置's editor gives back when it closes; a
#              full-screen program of the test's own that makes itself
#              topmost and takes the foreground every 200 ms leaves the
#              countdown showing in at least 19 of 20 screenshots over 5 s
#              and gets a click at the countdown's centre; one that takes
#              the top once finds the countdown above it again within 0.3 s
#   refuse     an installer that needs a newer Windows than the prefix
#              reports (the Qt 6 one on Windows 7): interactive, it shows its
#              message naming the Windows 7 installer; silent, it shows
#              nothing; both times it exits with 3 and installs nothing
# KAVREL_WINE_VERSION sets the Windows the prefix reports (win7, win10;
# Wine's default when unset or "default"); with win7 the run first checks
# that programs are told 6.1. Screenshots are kept in SCREENSHOT_DIR when
# given. Exits 77 (skipped) when no X server can be started here.
set -euo pipefail

mode=$1
deployed=$(realpath "$2")
setup=$(realpath "$3")
winprobe=$(realpath "$4")
shots=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

for tool in Xvfb xdotool xprop import convert compare iconv wine wineserver; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps windows installs it)"
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -d "$work/prefix" ] && WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [ -n "${sound_pids:-}" ] && kill $sound_pids 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/../e2e/xserver.sh"
start_xvfb "$work"

export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names the user's profile folder after $USER.
case "$mode" in installer | refuse) export USER="张 老师" ;; esac
windows=${KAVREL_WINE_VERSION:-default}
"$here/../../windows/wine-prefix" "$WINEPREFIX" "$windows"

# Linux path to the same file through Wine's Z: drive.
windows_path() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

probe() { # winprobe's answer, or nothing
    rm -f "$work/probe.txt"
    wine "$winprobe" "$@" "$(windows_path "$work/probe.txt")" >/dev/null 2>&1 && cat "$work/probe.txt"
}

reported=$(probe version | tr -d '\r\n') || fail "winprobe could not read the Windows version"
if [ "$windows" = win7 ]; then
    case "$reported" in 6.1.*) ;; *) fail "the prefix set to win7 tells programs Windows $reported, not 6.1" ;; esac
fi
echo "programs here are told Windows $reported ($windows)"

# The Qt of the deployed program: Qt5 or Qt6, as its DLLs are named.
qt=Qt6
[ -f "$deployed/Qt5Core.dll" ] && qt=Qt5

shot() { # a screenshot of the whole screen, kept when asked
    import -window root "$work/$1.png"
    if [ -n "$shots" ]; then
        mkdir -p "$shots"
        cp "$work/$1.png" "$shots/$mode-$1.png"
    fi
}

# Waits up to 60 s (a fresh prefix's first start takes a while) for a
# visible window titled like $1 and gives it the keyboard; prints its id.
# A search is asked again rather than left waiting (--sync): Wine makes and
# drops helper windows while a program starts, and a window that goes during
# a search ends that search with an X error.
appear() {
    local id="" deadline=$((SECONDS + ${2:-60}))
    while [ -z "$id" ] && [ "$SECONDS" -lt "$deadline" ]; do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] || sleep 0.2
    done
    [ -n "$id" ] || return 1
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    sleep 0.3
    echo "$id"
}

# Waits up to 10 s for the windows titled like $1 to go.
gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# A schedule whose first period ends 4 minutes 30 seconds from now on every
# weekday, in GBK with CR LF, so that after its first tick the countdown is red.
check_colour=yes
write_schedule() {
    local now end end_text row
    now=$(date +%s)
    end=$((now + 270))
    [ "$(date -d "@$end" +%j)" = "$(date -d "@$now" +%j)" ] || check_colour=
    end_text=$(date -d "@$end" +%-H:%M:%S)
    for row in 0 1 2 3 4 5 6; do
        printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$end_text"
    done >"$1"
}

# "outer L T R B client X Y W H topmost T screen W H" of the countdown window.
read_rect() {
    local answer
    for _ in $(seq 100); do
        answer=$(probe rect Velnori) && break
        sleep 0.2
    done
    [ -n "$answer" ] || fail "Windows knows no window titled Velnori"
    read -r _ outer_left outer_top outer_right outer_bottom _ client_x client_y client_w client_h \
        _ topmost _ screen_w screen_h <<<"$answer"
    echo "Windows: $answer"
}

# The countdown window as Windows has it: a 174 x 34 client area (times the
# size step given, 1 without), the outer rectangle's right edge on the
# screen's and its bottom 30 pixels above the screen's bottom, kept on top;
# on a scaled screen all of it times the scale (in tenths). Waits for the
# placement to settle.
scale=10
check_place() {
    local step=${1:-1}
    local width=$((174 * step * scale / 10)) height=$((34 * step * scale / 10)) gap=$((30 * scale / 10))
    for _ in $(seq 50); do
        read_rect
        [ "$outer_right" = "$screen_w" ] && [ "$outer_bottom" = $((screen_h - gap)) ] \
            && [ "$client_w" = "$width" ] && break
        sleep 0.1
    done
    [ "$client_w" = "$width" ] && [ "$client_h" = "$height" ] \
        || fail "client area is ${client_w}x$client_h, not ${width}x$height"
    [ "$outer_right" = "$screen_w" ] || fail "right edge at $outer_right, not on the screen's ($screen_w)"
    [ "$outer_bottom" = $((screen_h - gap)) ] \
        || fail "bottom edge at $outer_bottom, not $gap pixels above the screen's ($screen_h)"
    [ "$topmost" = 1 ] || fail "the window does not stay on top"
}

# The look, from screenshots at the client area's place on the screen: the
# countdown red, ticking, and the check box's lime background.
check_look() {
    local x=$1 y=$2 colour lime changed
    field_colour() {
        shot field
        countdown_colour "$work/field.png" "$x" "$y"
    }
    if [ -n "$check_colour" ]; then
        for _ in $(seq 50); do
            colour=$(field_colour)
            [ "$colour" = "#FF0000" ] && break
            sleep 0.1
        done
        [ "$colour" = "#FF0000" ] || fail "countdown field is $colour, not red, 4.5 minutes before a period end"
        echo "countdown field is red"
    else
        echo "the period end would fall past midnight; colour not checked"
    fi

    # The digits, a second apart.
    shot tick1
    sleep 1
    shot tick2
    convert "$work/tick1.png" -crop "100x22+$((x + 32))+$((y + 6))" +repage "$work/digits1.png"
    convert "$work/tick2.png" -crop "100x22+$((x + 32))+$((y + 6))" +repage "$work/digits2.png"
    changed=$(compare -metric AE "$work/digits1.png" "$work/digits2.png" null: 2>&1 || true)
    [ "${changed%% *}" != 0 ] || fail "the countdown did not change within a second"
    echo "the countdown changed between two screenshots a second apart (${changed%% *} pixels)"

    # The check box (6,6 15x17): its lime background shows around the box.
    lime=$(convert "$work/tick2.png" -crop "15x17+$((x + 6))+$((y + 6))" +repage \
        -format '%c' histogram:info:- | { grep -i '#00FF00' || true; } | awk '{ print $1 }' | tr -d ':')
    [ "${lime:-0}" -ge 10 ] || fail "the check box shows no lime background (${lime:-0} lime pixels)"
    echo "the check box shows $lime lime pixels"
}

start_kavrel() { # path of Kavrel.exe; runs it from / as a user's shortcut would
    (cd / && exec wine "$1") >"$work/kavrel.log" 2>&1 &
}

# Ends every program of the prefix, then starts Kavrel again with 大小=2 in
# its file: the 2x window, 348 x 68, placed by the same rule.
check_step2() { # path of Kavrel.exe
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$(dirname "$1")/Kavrel.ini"
    write_schedule "$(dirname "$1")/Kavrel.ini"
    printf '[Kavrel]\r\n\xb4\xf3\xd0\xa1=2\r\n' >>"$(dirname "$1")/Kavrel.ini"
    start_kavrel "$1"
    check_place 2
    shot step2
    echo "2x: outer $outer_left,$outer_top-$outer_right,$outer_bottom, client ${client_w}x$client_h, on top"
}

# Opens the editor with 设置, sets Monday's first period end to 7:50:00 and
# saves with 保存; prints what the message box said.
edit_and_save() {
    local window=$1 dialog message
    xdotool mousemove --window "$window" 156 16 click 1
    dialog=$(appear '^设置$' 20) || fail "设置 did not open the schedule editor"
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    [ "$WIDTH" = 175 ] && [ "$HEIGHT" = 424 ] || fail "the editor is ${WIDTH}x$HEIGHT, not 175x424"
    shot editor
    xdotool key Down
    xdotool key Tab
    xdotool type 075000
    xdotool mousemove --window "$dialog" 51 402 click 1
    appear '^Kavrel$' 20 >/dev/null || fail "no message after 保存"
    # Ctrl+C copies a message box's text on Windows.
    xdotool key ctrl+c
    sleep 0.3
    message=$(probe clipboard || true)
    xdotool key Return
    gone '^Kavrel$' || fail "the message did not close"
    xdotool mousemove --window "$dialog" 119 402 click 1
    gone '^设置$' || fail "the schedule editor did not close"
    saved_message=$message
}

# Monday's first period end in the file is 7:50:00, in GBK, every line
# ending in CR LF, all 84 keys.
check_saved() {
    local file=$1 lines crlf
    [ -f "$file" ] || fail "保存 wrote no $file"
    LC_ALL=C grep -q $'\xb5\xda0\xbd\xda=7:50:00\r' "$file" || fail "7:50:00 is not in the file"
    lines=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(LC_ALL=C grep -c $'\r$' "$file")
    [ "$lines" = "$crlf" ] || fail "only $crlf of $lines lines end in CR LF"
    [ "$(iconv -f GBK -t UTF-8 "$file" | grep -c '^第.*节=')" = 84 ] || fail "the file lacks keys"
    iconv -f GBK -t UTF-8 "$file" | tr -d '\r' | awk '/^\[/ { m = ($0 == "[星期1]") } m && /=/' \
        | grep -x '第0节=7:50:00' >/dev/null || fail "Monday's first period is not 7:50:00"
    echo "$file: GBK, CR LF, 84 keys, 第0节=7:50:00 for 星期1"
}

case "$mode" in
scaled)
    # The system's dpi, which Windows sets with its display scale.
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    wineserver -w
    scale=15
    cp -r "$deployed" "$work/Kavrel"
    write_schedule "$work/Kavrel/Kavrel.ini"
    start_kavrel "$work/Kavrel/Kavrel.exe"
    check_place
    shot scaled
    echo "at 144 dpi: client ${client_w}x$client_h at $client_x,$client_y, outer $outer_left,$outer_top-$outer_right,$outer_bottom, on top"

    # 白板模式 at 150 %: frameless, in the same place.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    printf '[Kavrel]\r\n\xb0\xd7\xb0\xe5\xc4\xa3\xca\xbd=1\r\n' >>"$work/Kavrel/Kavrel.ini"
    start_kavrel "$work/Kavrel/Kavrel.exe"
    check_place
    [ "$outer_left,$outer_top" = "$client_x,$client_y" ] || fail "the board window at 144 dpi has a frame"
    shot scaled-board
    echo "白板模式 at 144 dpi: frameless ${client_w}x$client_h at $client_x,$client_y, on top"
    ;;

bare | desktop)
    cp -r "$deployed" "$work/Kavrel"
    write_schedule "$work/Kavrel/Kavrel.ini"
    if [ "$mode" = desktop ]; then
        # Every program of the prefix in one virtual desktop of the screen's size.
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Kavrel /f >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Kavrel /t REG_SZ /d 800x600 /f >/dev/null 2>&1
    fi
    start_kavrel "$work/Kavrel/Kavrel.exe"
    check_place
    echo "outer $outer_left,$outer_top-$outer_right,$outer_bottom, client ${client_w}x$client_h at $client_x,$client_y, on top"

    if [ "$mode" = bare ]; then
        window=$(appear '^Velnori$') || fail "no window titled Velnori appeared: $(cat "$work/kavrel.log")"
        # With no window manager Wine draws no frame: the X window is the
        # client area, where Windows has it.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        [ "$WIDTH" = 174 ] && [ "$HEIGHT" = 34 ] || fail "X window is ${WIDTH}x$HEIGHT, not 174x34"
        [ "$X" = "$client_x" ] && [ "$Y" = "$client_y" ] || fail "X window at $X,$Y, Windows' client area at $client_x,$client_y"
        xprop -id "$window" _NET_WM_STATE | grep -e _NET_WM_STATE_ABOVE >/dev/null || fail "the window is not _NET_WM_STATE_ABOVE"
        echo "X window $window: ${WIDTH}x$HEIGHT at $X,$Y, _NET_WM_STATE_ABOVE"
        check_look "$client_x" "$client_y"

        edit_and_save "$window"
        echo "$saved_message" | grep -e '保存【星期一】' >/dev/null || fail "保存 said: $saved_message"
        # The copied message ends in its buttons' texts: Qt's own, in Chinese.
        echo "$saved_message" | grep -e '确定' >/dev/null || fail "the message's button does not read 确定: $saved_message"
        echo "the message's button reads 确定"
        check_saved "$work/Kavrel/Kavrel.ini"

        # A folder in the file's place: root can write to no such file either.
        rm "$work/Kavrel/Kavrel.ini"
        mkdir "$work/Kavrel/Kavrel.ini"
        edit_and_save "$window"
        expected="Unable to write to $(windows_path "$work/Kavrel/Kavrel.ini")"
        echo "$saved_message" | grep -F "$expected" >/dev/null || fail "保存 said \"$saved_message\", not \"$expected\""
        echo "with a folder in its place: \"$expected\""
        check_step2 "$work/Kavrel/Kavrel.exe"
    else
        # In the virtual desktop Windows' frame is drawn: on the desktop's
        # plain background, the window is what is not background.
        for _ in $(seq 50); do
            shot desktop
            drawn=$(convert "$work/desktop.png" -trim -format '%w %h %X %Y' info:)
            read -r w h x y <<<"${drawn//+/}"
            [ "$x" = "$outer_left" ] && [ "$y" = "$outer_top" ] && [ $((x + w)) = "$outer_right" ] \
                && [ $((y + h)) = "$outer_bottom" ] && break
            sleep 0.1
        done
        [ $((x + w)) = 800 ] && [ $((y + h)) = 570 ] \
            || fail "the window as drawn is ${w}x$h at $x,$y: not against the right edge and 30 pixels above the bottom"
        [ "$h" -gt 34 ] || fail "Wine drew no frame"
        echo "the framed window as drawn: ${w}x$h at $x,$y"
        check_look "$client_x" "$client_y"
        check_step2 "$work/Kavrel/Kavrel.exe"
    fi
    ;;

installer)
    profile="$WINEPREFIX/drive_c/users/$USER"
    [ -d "$profile" ] || fail "Wine made no profile folder for $USER"
    installed="$profile/AppData/Local/Programs/Kavrel"
    shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kavrel.lnk"
    registry() { wineserver -w; cat "$WINEPREFIX/user.reg"; }
    run_value() { registry | grep -c '^"Kavrel"="\\"C:\\\\users\\\\.*\\\\Programs\\\\Kavrel\\\\Kavrel.exe\\""' || true; }
    uninstall_key() { registry | grep -c '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Kavrel\]' || true; }

    wine "$setup" /S || fail "the silent install failed"
    for file in Kavrel.exe ${qt}Core.dll ${qt}Gui.dll ${qt}Widgets.dll platforms/qwindows.dll \
        translations/qtbase_zh_CN.qm uninstall.exe; do
        [ -f "$installed/$file" ] || fail "no $file in $installed"
    done
    [ -f "$shortcut" ] || fail "no Start-menu shortcut Kavrel.lnk"
    [ "$(run_value)" = 1 ] || fail "no Run value Kavrel: not started with Windows by default"
    [ "$(uninstall_key)" = 1 ] || fail "no Uninstall key Kavrel"
    echo "installed into $installed, with the shortcut, the Run value and the Uninstall key"

    start_kavrel "$installed/Kavrel.exe"
    window=$(appear '^Velnori$') || fail "the installed program did not start: $(cat "$work/kavrel.log")"
    check_place
    edit_and_save "$window"
    echo "$saved_message" | grep -e '确定' >/dev/null || fail "the installed program's button does not read 确定"
    check_saved "$installed/Kavrel.ini"
    cp "$installed/Kavrel.ini" "$work/saved.ini"

    # An upgrade over the running program, without starting with Windows.
    wine "$setup" /S /AUTOSTART=0 || fail "the install over the running program failed"
    gone '^Velnori$' || fail "the installer left the running program open"
    cmp -s "$installed/Kavrel.ini" "$work/saved.ini" || fail "the upgrade changed Kavrel.ini"
    [ -f "$installed/Kavrel.exe" ] || fail "the upgrade left no Kavrel.exe"
    [ "$(run_value)" = 0 ] || fail "/AUTOSTART=0 left the Run value"
    echo "the upgrade closed the running program and kept Kavrel.ini; /AUTOSTART=0 removed the Run value"

    # /SCHOOL= with a path holding Chinese and a space, run where the
    # system's code page is not GBK's (C.UTF-8 gives Wine code page 1252; a
    # plain C locale would not even let Wine pass the Chinese on the command
    # line): the value still lands in GBK, the file's encoding, after every
    # byte the file had.
    school_line() { printf '学校课表=%s\r\n' "$1" | iconv -f UTF-8 -t GBK; }
    school='\\server\课表 2\Kavrel.ini'
    LC_ALL=C.UTF-8 LANG=C.UTF-8 wine "$setup" /S "/SCHOOL=$school" || fail "the install with /SCHOOL= failed"
    [ "$(run_value)" = 0 ] || fail "an upgrade without /AUTOSTART turned starting with Windows back on"
    acp=$(LC_ALL=C.UTF-8 LANG=C.UTF-8 wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null \
        | tr -d '\r' | awk '/ACP/ { print $NF }')
    [ "$acp" != 936 ] || fail "the prefix's code page is GBK's (936): the test needs another"
    { cat "$work/saved.ini"; printf '[Kavrel]\r\n'; school_line "$school"; } >"$work/expected.ini"
    cmp -s "$installed/Kavrel.ini" "$work/expected.ini" \
        || fail "/SCHOOL= did not add the path in GBK: $(xxd "$installed/Kavrel.ini" | tail -n 3)"
    wine "$setup" /S /AUTOSTART=0 || fail "the upgrade without /SCHOOL= failed"
    cmp -s "$installed/Kavrel.ini" "$work/expected.ini" || fail "an upgrade without /SCHOOL= changed Kavrel.ini"
    # Into a new file: the week first, as a bell offset creates it.
    mv "$installed/Kavrel.ini" "$work/kept.ini"
    LC_ALL=C.UTF-8 LANG=C.UTF-8 wine "$setup" /S '/SCHOOL=S:\课表\Kavrel.ini' || fail "the install with /SCHOOL= and no Kavrel.ini failed"
    head -c 9 "$installed/Kavrel.ini" | cmp -s - <(printf '[\xd0\xc7\xc6\xda0]\r\n') \
        || fail "a new Kavrel.ini from /SCHOOL= does not start with the week"
    tail -c "$(school_line 'S:\课表\Kavrel.ini' | wc -c)" "$installed/Kavrel.ini" | cmp -s - <(school_line 'S:\课表\Kavrel.ini') \
        || fail "a new Kavrel.ini from /SCHOOL= does not end with the path in GBK"
    mv "$work/kept.ini" "$installed/Kavrel.ini"
    # An empty /SCHOOL= stops following.
    wine "$setup" /S /SCHOOL= || fail "the install with an empty /SCHOOL= failed"
    { cat "$work/saved.ini"; printf '[Kavrel]\r\n'; school_line ''; } | cmp -s - "$installed/Kavrel.ini" \
        || fail "an empty /SCHOOL= did not empty the path"
    echo "/SCHOOL= wrote the path in GBK under code page $acp into an existing and a new Kavrel.ini, an upgrade kept it, an empty one stopped following"
    # /SCHOOL= with a URL holding Chinese (kept encoded) and /ROOM= with
    # Chinese and a space, in GBK after what the file had; an upgrade
    # without /ROOM= keeps the room, an empty one empties it; a URL that is
    # not http(s) is refused and changes nothing.
    room_line() { printf '教室=%s\r\n' "$1" | iconv -f UTF-8 -t GBK; }
    LC_ALL=C.UTF-8 LANG=C.UTF-8 wine "$setup" /S '/SCHOOL=https://school.example/课表/k.ini' '/ROOM=三年级 2班' \
        || fail "the install with a URL in /SCHOOL= and /ROOM= failed"
    { cat "$work/saved.ini"; printf '[Kavrel]\r\n'; school_line 'https://school.example/%E8%AF%BE%E8%A1%A8/k.ini'
        room_line '三年级 2班'; } >"$work/expected.ini"
    cmp -s "$installed/Kavrel.ini" "$work/expected.ini" \
        || fail "/SCHOOL= with a URL and /ROOM= did not write both in GBK: $(xxd "$installed/Kavrel.ini" | tail -n 4)"
    wine "$setup" /S /AUTOSTART=0 || fail "the upgrade without /ROOM= failed"
    cmp -s "$installed/Kavrel.ini" "$work/expected.ini" || fail "an upgrade without /ROOM= changed Kavrel.ini"
    if wine "$setup" /S '/SCHOOL=ftp://school.example/k.ini'; then
        fail "the install with an ftp URL in /SCHOOL= reported success"
    fi
    cmp -s "$installed/Kavrel.ini" "$work/expected.ini" || fail "an ftp URL in /SCHOOL= changed Kavrel.ini"
    wine "$setup" /S /SCHOOL= /ROOM= || fail "the install with an empty /SCHOOL= and /ROOM= failed"
    { cat "$work/saved.ini"; printf '[Kavrel]\r\n'; school_line ''; room_line ''; } | cmp -s - "$installed/Kavrel.ini" \
        || fail "an empty /ROOM= did not empty the room"
    echo "/SCHOOL= took a URL (encoded) and /ROOM= the room in GBK, an upgrade kept them, an ftp URL was refused, empty ones emptied them"
    wine "$setup" /S /AUTOSTART=1 || fail "the upgrade with /AUTOSTART=1 failed"
    [ "$(run_value)" = 1 ] || fail "/AUTOSTART=1 wrote no Run value"
    wine "$setup" /S || fail "the upgrade without /AUTOSTART failed"
    [ "$(run_value)" = 1 ] || fail "an upgrade without /AUTOSTART turned starting with Windows off"
    echo "upgrades without /AUTOSTART kept the earlier choice, off and on"
    cp "$installed/Kavrel.ini" "$work/saved.ini"

    start_kavrel "$installed/Kavrel.exe"
    appear '^Velnori$' >/dev/null || fail "the upgraded program did not start: $(cat "$work/kavrel.log")"

    # A lock left beside Kavrel.ini by a program that ended while saving,
    # and the school file's copy from a time the classroom followed one.
    printf 'Kavrel save lock\n4242\nclassroom\n132537600000000000\n0123456789abcdef\n' >"$installed/Kavrel.ini.lock"
    cp "$work/saved.ini" "$installed/Kavrel.school.ini"
    printf 'S:\\school\\Kavrel.ini\n0123\n' >"$installed/Kavrel.school.source"

    # The uninstaller runs a copy of itself and returns at once: wait for
    # everything in the prefix to end (the running program included).
    wine "$installed/uninstall.exe" /S || fail "the uninstaller failed"
    timeout 60 wineserver -w || fail "the uninstall did not end the running program"
    gone '^Velnori$' || fail "the uninstaller left the program open"
    # Everything the install put there goes, whatever folder the deployment
    # holds (platforms, translations, the TLS plugin's): the schedule alone stays.
    left=$(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" = "./Kavrel.ini " ] || fail "the uninstall left $left"
    cmp -s "$installed/Kavrel.ini" "$work/saved.ini" || fail "the uninstall did not keep Kavrel.ini"
    [ ! -e "$shortcut" ] || fail "the uninstall left the Start-menu shortcut"
    [ "$(uninstall_key)" = 0 ] || fail "the uninstall left the Uninstall key"
    echo "the uninstall removed the program, the lock left behind, the school file's copy, the shortcut and the key, and kept Kavrel.ini"

    # A Kavrel the uninstaller cannot close, on another desktop: silently
    # (run in place, "_?=", the form whose exit code is the uninstall's) it
    # exits with 2, and interactively it says what remains; both times the
    # program, the uninstaller and the Uninstall key stay.
    wine "$setup" /S || fail "the install after the uninstall failed"
    (cd / && exec wine explorer /desktop=room2,640x480 "$installed/Kavrel.exe") >"$work/kavrel.log" 2>&1 &
    room2=$!
    appear '^Velnori$' >/dev/null || fail "the program on the desktop room2 did not start: $(cat "$work/kavrel.log")"
    not_removed() {
        for file in Kavrel.exe ${qt}Core.dll platforms/qwindows.dll uninstall.exe; do
            [ -e "$installed/$file" ] || fail "$1 removed $file of the running program"
        done
        # Asked of Wine, since reading user.reg would wait for that program;
        # asked up to three times, since on a loaded machine one query failed
        # once while the uninstaller had exited with 2 and left every file,
        # so before the key's removal. A removed key fails every time.
        local asked
        for asked in 1 2 3; do
            wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavrel' >/dev/null 2>&1 && break
            [ "$asked" = 3 ] && fail "$1 removed the Uninstall key"
            sleep 1
        done
        kill -0 "$room2" 2>/dev/null || fail "the program on the other desktop ended"
    }
    status=0
    # _?= takes the rest of the command line, unquoted however many spaces
    # the folder has: given through cmd, which passes its line as it is.
    uninstall_in_place() { # [/S]
        local folder
        folder=$(winepath -w "$installed")
        timeout 60 wine cmd /c "cd /d $folder && uninstall.exe $* _?=$folder"
    }
    uninstall_in_place /S || status=$?
    [ "$status" = 2 ] || fail "the silent uninstall beside a running program exited with $status, not 2"
    not_removed "the silent uninstall"
    echo "silent, with the program on another desktop: exit code 2, the program, the uninstaller and the key kept"

    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
        /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' /f >/dev/null 2>&1
    rm -f "$work/uninstall-status"
    (code=0; uninstall_in_place >/dev/null 2>&1 || code=$?; echo "$code" >"$work/uninstall-status") &
    page=$(appear 'Kavrel' 60) || fail "the uninstaller showed no window"
    xdotool key Return
    expected="以下文件仍在：$(winepath -w "$installed") 中的全部文件（Kavrel.exe 和它的 Qt 库）"
    message=
    for _ in $(seq 100); do
        message=$(probe text Kavrel || true)
        echo "$message" | grep -F "$expected" >/dev/null && break
        sleep 0.2
    done
    shot uninstall-running
    echo "$message" | grep -F "$expected" >/dev/null || fail "the uninstaller said \"$message\", not \"$expected\""
    box=$(xdotool search --onlyvisible --name 'Kavrel' | tail -n 1)
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return
    for _ in $(seq 150); do [ -s "$work/uninstall-status" ] && break; sleep 0.1; done
    [ "$(cat "$work/uninstall-status" 2>/dev/null)" = 2 ] \
        || fail "the uninstaller exited with $(cat "$work/uninstall-status" 2>/dev/null || echo nothing), not 2, after its message"
    not_removed "the uninstall"
    echo "interactive: \"$message\" in a box, then exit code 2 and nothing removed"

    # Once that Kavrel has ended, the uninstall goes through. (Bounded, and
    # saying what still runs: this step once went on past the test's limit
    # on a two-core machine.)
    wine_left() { ps -eo pid,etimes,args | grep -iE '[.]exe|wine(server|64)?( |$)' | head -n 12 | tr '\n' ';'; }
    timeout 60 wineserver -k 2>/dev/null || true
    timeout 60 wineserver -w 2>/dev/null || fail "the programs of the prefix did not end within 60 s: $(wine_left)"
    timeout 120 wine "$installed/uninstall.exe" /S || fail "the uninstaller failed or did not end within 120 s: $(wine_left)"
    timeout 60 wineserver -w || fail "the uninstall did not end within 60 s: $(wine_left)"
    left=$(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" = "./Kavrel.ini " ] || fail "the uninstall after the program ended left $left"
    [ "$(uninstall_key)" = 0 ] || fail "the uninstall after the program ended left the Uninstall key"
    echo "after the program ended, the uninstall removed it"
    ;;

school)
    # The share: a folder Wine maps as the drive S:, the school file in a
    # folder with Chinese and a space. Both programs look every second.
    mkdir -p "$work/share/课表 2"
    ln -sfn "$work/share" "$WINEPREFIX/dosdevices/s:"
    school="$work/share/课表 2/Kavrel.ini"
    week() { # the first period ends secs from now on every weekday
        local text row
        text=$(date -d "@$(($(date +%s) + $1))" +%-H:%M:%S)
        for row in 0 1 2 3 4 5 6; do
            printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$text"
        done
    }
    week 10800 >"$work/new" && mv "$work/new" "$school"
    export KAVREL_SCHOOL_LOOK_MS=1000
    for name in A B; do
        mkdir -p "$work/$name"
        cp -r "$deployed/." "$work/$name/"
        { printf '[Kavrel]\r\n'; printf '学校课表=S:\\课表 2\\Kavrel.ini\r\n' | iconv -f UTF-8 -t GBK; } >"$work/$name/Kavrel.ini"
        (cd / && exec wine "$work/$name/Kavrel.exe") >"$work/kavrel-$name.log" 2>&1 &
    done
    copy_is() { cmp -s "$work/$1/Kavrel.school.ini" "$school"; }
    wait_copies() {
        local deadline=$((SECONDS + $1))
        until copy_is A && copy_is B; do
            [ "$SECONDS" -lt "$deadline" ] || return 1
            sleep 0.2
        done
    }
    appear '^Velnori$' >/dev/null || fail "no program started: $(cat "$work"/kavrel-*.log)"
    wait_copies 60 || fail "the two programs kept no copy of the school file on S:"
    read_rect
    field() { shot school; countdown_colour "$work/school.png" "$client_x" "$client_y"; }
    for _ in $(seq 50); do [ "$(field)" = "#FFFFFF" ] && break; sleep 0.1; done
    [ "$(field)" = "#FFFFFF" ] || fail "the countdown is $(field), not white, 3 hours from the end"
    echo "both programs follow S:\课表 2\Kavrel.ini"

    if [ "$(date -d "@$(($(date +%s) + 480))" +%j)" = "$(date +%j)" ]; then
        changed=$SECONDS
        week 480 >"$work/new" && mv "$work/new" "$school"
        wait_copies 60 || fail "the two programs did not take the changed school file within 60 s"
        for _ in $(seq 50); do [ "$(field)" = "#FFFF00" ] && break; sleep 0.1; done
        [ "$(field)" = "#FFFF00" ] || fail "the countdown is $(field), not yellow, 8 minutes from the end"
        echo "both took the change and the countdown re-aimed within $((SECONDS - changed)) s"
    else
        echo "the changed period end would fall past midnight; re-aiming not checked"
    fi
    ;;

url)
    web=${KAVREL_WEB_DIR:?"the folder of the tests' web server (tests/web-server.sh)"}
    addroot=${KAVREL_ADDROOT:?"the path of addroot.exe"}
    [ -f "$web/port" ] || fail "the tests' web server is not running in $web"
    # The test authority trusted as a school's administrator would import it.
    openssl x509 -in "$web/ca.pem" -outform DER -out "$work/authority.der"
    wine "$addroot" "$(windows_path "$work/authority.der")" >/dev/null 2>&1 \
        || fail "the test authority could not be added to the machine's root store"
    name=e2e-url-$$-$RANDOM.ini
    served=$web/www/$name
    week() { # the first period ends secs from now on every weekday
        local text row
        text=$(date -d "@$(($(date +%s) + $1))" +%-H:%M:%S)
        for row in 0 1 2 3 4 5 6; do
            printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$text"
        done
    }
    week 10800 >"$work/new" && mv "$work/new" "$served"
    # Its modification time a minute back, so that the change gets another ETag.
    touch -d '-1 minute' "$served"
    export KAVREL_SCHOOL_LOOK_MS=1000
    declare -A url=(
        [H]="http://127.0.0.1:$(cat "$web/port")/$name"
        [S]="https://127.0.0.1:$(cat "$web/https-port")/$name"
        [X]="https://127.0.0.1:$(cat "$web/wrong-name-port")/$name"
    )
    for room in H S X; do
        mkdir -p "$work/$room"
        cp -r "$deployed/." "$work/$room/"
        # 学校课表= and 教室=, in GBK.
        printf '[Kavrel]\r\n\xd1\xa7\xd0\xa3\xbf\xce\xb1\xed=%s\r\n\xbd\xcc\xca\xd2=%s\r\n' "${url[$room]}" "room-$room" \
            >"$work/$room/Kavrel.ini"
    done
    log_lines() { # the access log's lines for this run's file from room $1
        grep -F "GET /$name?room=room-$1&have=" "$web/logs/access.log" || true
    }
    start_room() {
        (cd / && exec wine "$work/$1/Kavrel.exe") >"$work/kavrel-$1.log" 2>&1 &
        eval "pid_$1=$!"
    }
    # Ends the programs running as a user would see the installer end them
    # (WM_CLOSE, then 5 s), whatever their looks over https left behind.
    close_rooms() {
        local closed room pid start=$SECONDS
        closed=$(probe close Velnori) || fail "winprobe found no window to close"
        [ "$closed" = "$#" ] || fail "winprobe closed $closed windows, not $#"
        for room in "$@"; do
            eval "pid=\$pid_$room"
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            ! kill -0 "$pid" 2>/dev/null || fail "room-$room's Kavrel did not end within 5 s of WM_CLOSE"
            wait "$pid" || fail "room-$room's Kavrel ended with status $?"
        done
        echo "$* ended within $((SECONDS - start)) s of WM_CLOSE, with status 0"
    }
    copy_is() { cmp -s "$work/$1/Kavrel.school.ini" "$served"; }
    wait_copies() {
        local deadline=$((SECONDS + $1))
        until copy_is H && copy_is S; do
            [ "$SECONDS" -lt "$deadline" ] || return 1
            sleep 0.2
        done
    }
    wait_hash() { # room $1's looks say the copy's hash $2
        for _ in $(seq 50); do log_lines "$1" | grep -F "have=$2 " >/dev/null && return 0; sleep 0.2; done
        fail "room-$1's looks do not say the copy's hash $2: $(log_lines "$1" | tail -n 2)"
    }
    field() { shot "url-$1"; countdown_colour "$work/url-$1.png" "$client_x" "$client_y"; }

    start_room H
    start_room S
    appear '^Velnori$' 120 >/dev/null || fail "no program started: $(cat "$work"/kavrel-*.log)"
    wait_copies 60 || fail "the programs kept no copy of the school file over http and https"
    echo "over http and https the programs keep the served file as their copy"
    hash=$(sha256sum "$served" | cut -d' ' -f1)
    for room in H S; do
        wait_hash "$room" "$hash"
        log_lines "$room" | grep -F '"Kavrel/' >/dev/null || fail "room-$room's looks do not say Kavrel's User-Agent"
    done
    echo "the access log names each room with its copy's hash and Kavrel's User-Agent"
    read_rect
    for _ in $(seq 50); do [ "$(field read)" = "#FFFFFF" ] && break; sleep 0.1; done
    [ "$(field read)" = "#FFFFFF" ] || fail "the countdown is $(field read), not white, 3 hours from the end"
    if [ "$(date -d "@$(($(date +%s) + 480))" +%j)" = "$(date +%j)" ]; then
        changed=$SECONDS
        week 480 >"$work/new" && mv "$work/new" "$served"
        wait_copies 60 || fail "the programs did not take the changed school file within 60 s"
        hash=$(sha256sum "$served" | cut -d' ' -f1)
        for room in H S; do wait_hash "$room" "$hash"; done
        for _ in $(seq 50); do [ "$(field changed)" = "#FFFF00" ] && break; sleep 0.1; done
        [ "$(field changed)" = "#FFFF00" ] || fail "the countdown is $(field changed), not yellow, 8 minutes from the end"
        echo "both took the change, said its hash and re-aimed within $((SECONDS - changed)) s"
    else
        echo "the changed period end would fall past midnight; the change not checked"
    fi
    close_rooms H S

    # A certificate that names another host: refused, never a request, the
    # copy from before kept and counted on.
    cp "$served" "$work/X/Kavrel.school.ini"
    printf '%s\n%s\n' "${url[X]}" "$(sha256sum "$served" | cut -d' ' -f1)" >"$work/X/Kavrel.school.source"
    cp "$work/X/Kavrel.school.ini" "$work/X-copy-before"
    start_room X
    id=$(appear '^Velnori$' 120) || fail "room-X's program did not start: $(cat "$work/kavrel-X.log")"
    sleep 5
    [ -z "$(log_lines X)" ] || fail "room-X asked through a certificate for another host: $(log_lines X | head -n 2)"
    cmp -s "$work/X/Kavrel.school.ini" "$work/X-copy-before" || fail "room-X's copy changed behind a refused certificate"
    grep -F "${url[X]}" "$work/X/Kavrel.school.source" >/dev/null || fail "room-X's copy no longer records its URL"
    read_rect
    colour=$(field refused)
    [ "$colour" = "#FFFF00" ] || [ "$colour" = "#FFFFFF" ] || fail "room-X counts to no end of its copy ($colour)"
    # Its menu, with the state line, for the screenshots.
    xdotool mousemove --window "$id" 100 17 click 3 2>/dev/null || true
    sleep 1
    shot url-refused-menu
    xdotool key Escape 2>/dev/null || true
    echo "the certificate for another host is refused: no request, the copy kept and counted on"
    close_rooms X
    ;;

chime)
    command -v c++ >/dev/null || skip "c++ is not installed (scripts/install-deps installs it)"
    c++ -O2 -o "$work/chimecheck" "$here/../e2e/chimecheck.cpp"
    . "$here/../e2e/soundserver.sh"
    start_sound_server "$work"
    cp -r "$deployed" "$work/Kavrel"
    # A first start in a fresh prefix can take most of a minute: one start
    # first, ended, so that the one that counts starts in seconds.
    write_schedule "$work/Kavrel/Kavrel.ini"
    start_kavrel "$work/Kavrel/Kavrel.exe"
    appear '^Velnori$' 180 >/dev/null \
        || fail "no window titled Velnori appeared in 3 minutes: $(cat "$work/kavrel.log")"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    now=$(date +%s)
    end=$((now + 25))
    [ "$(date -d "@$((end + 5))" +%j)" = "$(date -d "@$now" +%j)" ] || skip "the period end would fall past midnight"
    {
        for row in 0 1 2 3 4 5 6; do
            printf '[\xd0\xc7\xc6\xda%s]\r\n\xb5\xda0\xbd\xda=%s\r\n' "$row" "$(date -d "@$end" +%-H:%M:%S)"
        done
        printf '[Kavrel]\r\n提示音=1\r\n' | iconv -f UTF-8 -t GBK
    } >"$work/Kavrel/Kavrel.ini"
    mark=$(recording_mark "$work/recording.raw")
    start_kavrel "$work/Kavrel/Kavrel.exe"
    appear '^Velnori$' >/dev/null || fail "no window titled Velnori appeared: $(cat "$work/kavrel.log")"
    [ "$(date +%s)" -lt $((end - 2)) ] || fail "Kavrel took until the period end to start"
    while [ "$(date +%s)" -lt $((end + 4)) ]; do sleep 0.5; done
    tail -c +$((${mark% *} + 1)) "$work/recording.raw" >"$work/heard.raw"
    expected=$(awk -v s="$end" -v e="${mark#* }" 'BEGIN { printf "%.3f", s - e }')
    "$work/chimecheck" "$work/heard.raw" "$sound_rate" --expect "$expected" --within 0.5 \
        || fail "not one chime within 0.5 s of the period end (at $expected s of the recording)"
    stop_sound_server
    echo "the chime at the period end through Wine's PulseAudio driver"
    ;;

refuse)
    profile="$WINEPREFIX/drive_c/users/$USER"
    installed="$profile/AppData/Local/Programs/Kavrel"
    shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kavrel.lnk"
    version=$(basename "$setup" | sed -n 's/^Kavrel-\(.*\)-setup\.exe$/\1/p')
    expected="此版本需要 Windows 10 1703 或更高版本，请改用 Kavrel-$version-windows7-setup.exe。"
    nothing_installed() {
        wineserver -w
        [ ! -e "$installed" ] || fail "$1 left $installed"
        [ ! -e "$shortcut" ] || fail "$1 left a Start-menu shortcut"
        ! grep -e 'Uninstall\\\\Kavrel\]' -e '^"Kavrel"=' "$WINEPREFIX/user.reg" >/dev/null \
            || fail "$1 left a registry value of Kavrel's"
    }

    # Silent: no box to wait on (a box would hold it until the timeout).
    status=0
    timeout 60 wine "$setup" /S >/dev/null 2>&1 || status=$?
    [ "$status" = 3 ] || fail "the silent installer on Windows $reported exited with $status, not 3"
    nothing_installed "the silent installer"
    echo "silent: exit code 3, no box, nothing installed"

    # Interactive: the message, then the same. Wine's dialog font has no
    # Chinese; linked to WenQuanYi Zen Hei, as Chinese Windows links its own,
    # the screenshot shows the message as a teacher reads it.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
        /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei' /f >/dev/null 2>&1
    wineserver -w
    (code=0; wine "$setup" >/dev/null 2>&1 || code=$?; echo "$code" >"$work/setup-status") &
    box=$(appear 'Kavrel' 60) || fail "the installer on Windows $reported showed no message"
    shot refuse
    message=$(probe text Kavrel || true)
    echo "$message" | grep -F "$expected" >/dev/null || fail "the installer said \"$message\", not \"$expected\""
    # Its one button, OK, with the keyboard.
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return
    for _ in $(seq 100); do [ -s "$work/setup-status" ] && break; sleep 0.1; done
    [ "$(cat "$work/setup-status" 2>/dev/null)" = 3 ] \
        || fail "the installer exited with $(cat "$work/setup-status" 2>/dev/null || echo nothing), not 3, after its message"
    nothing_installed "the installer"
    echo "interactive: \"$expected\" in a box (window $box), then exit code 3 and nothing installed"
    ;;
board)
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Kavrel /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Kavrel /t REG_SZ /d 800x600 /f >/dev/null 2>&1
    cp -r "$deployed" "$work/Kavrel"
    write_schedule "$work/Kavrel/Kavrel.ini"
    # [Kavrel] 白板模式=1, in GBK.
    printf '[Kavrel]\r\n\xb0\xd7\xb0\xe5\xc4\xa3\xca\xbd=1\r\n' >>"$work/Kavrel/Kavrel.ini"
    start_kavrel "$work/Kavrel/Kavrel.exe"
    for _ in $(seq 50); do
        read_rect
        [ "$outer_left" = "$client_x" ] && [ "$outer_right" = "$screen_w" ] \
            && [ "$outer_bottom" = $((screen_h - 30)) ] && break
        sleep 0.2
    done
    [ "$outer_left,$outer_top" = "$client_x,$client_y" ] && [ "$client_w" = 174 ] && [ "$client_h" = 34 ] \
        || fail "the board window has a frame or another size: outer $outer_left,$outer_top-$outer_right,$outer_bottom, client ${client_w}x$client_h at $client_x,$client_y"
    [ "$outer_right" = "$screen_w" ] && [ "$outer_bottom" = $((screen_h - 30)) ] \
        || fail "the board window is at $outer_left,$outer_top-$outer_right,$outer_bottom, not in the corner"
    [ "$topmost" = 1 ] || fail "the board window is not topmost"
    shot board
    echo "frameless 174x34 at $client_x,$client_y, topmost"

    frontprogram=$(dirname "$winprobe")/frontprogram.exe
    front() { # mode [ms]: the program in front, logging to $work/front.log
        rm -f "$work/front.log"
        (cd / && exec wine "$frontprogram" "$@" "$(windows_path "$work/front.log")") >/dev/null 2>&1 &
        for _ in $(seq 200); do grep -q shown "$work/front.log" 2>/dev/null && break; sleep 0.1; done
        grep -q shown "$work/front.log" 2>/dev/null || fail "the program in front did not start"
        for _ in $(seq 50); do [ "$(probe foreground | tr -d '\r')" = Front ] && break; sleep 0.1; done
    }
    front_gone() {
        wine taskkill /f /im frontprogram.exe >/dev/null 2>&1 || true
        for _ in $(seq 100); do
            [ "$(probe foreground | tr -d '\r')" != Front ] && return 0
            sleep 0.1
        done
        fail "the program in front did not end"
    }
    digits() {
        shot digits
        convert "$work/digits.png" -crop "100x22+$((client_x + 32))+$((client_y + 6))" +repage rgb:- | md5sum
    }
    runs() {
        local first
        first=$(digits)
        for _ in $(seq 8); do
            sleep 0.2
            [ "$(digits)" != "$first" ] && return 0
        done
        return 1
    }
    shows() {
        shot cover
        ! convert "$work/cover.png" -crop "174x34+$client_x+$client_y" +repage -format '%c' histogram:info:- \
            | sort -rn | head -n 1 | grep -q '#FF00FF'
    }

    front plain
    [ "$(probe foreground | tr -d '\r')" = Front ] || fail "the plain program is not in the foreground"
    runs || fail "the countdown does not run"
    xdotool mousemove $((client_x + 13)) $((client_y + 14)) click 1
    sleep 0.5
    [ "$(probe foreground | tr -d '\r')" = Front ] \
        || fail "a click on the check box took the foreground: $(probe foreground)"
    ! runs || fail "a click on the check box did not pause the countdown"
    xdotool click 1
    runs || fail "a second click on the check box did not resume the countdown"
    echo "a click on the check box paused the countdown; the plain program kept the foreground"
    xdotool mousemove $((client_x + 156)) $((client_y + 16)) click 1
    for _ in $(seq 100); do [ "$(probe foreground | tr -d '\r')" = 设置 ] && break; sleep 0.1; done
    [ "$(probe foreground | tr -d '\r')" = 设置 ] || fail "设置 did not open the editor in the foreground"
    # 关闭, at its place in the editor's client area.
    read -r _ _ _ _ _ _ editor_x editor_y _ <<<"$(probe rect 设置)"
    xdotool mousemove $((editor_x + 119)) $((editor_y + 402)) click 1
    for _ in $(seq 50); do [ "$(probe foreground | tr -d '\r')" = Front ] && break; sleep 0.1; done
    [ "$(probe foreground | tr -d '\r')" = Front ] \
        || fail "after the editor closed, the foreground is $(probe foreground), not the plain program"
    echo "设置 opened in the foreground and gave it back to the plain program when closed"
    front_gone

    front full 200
    sleep 1.5
    covered=0
    for _ in $(seq 20); do
        shows || covered=$((covered + 1))
        sleep 0.25
    done
    shot full
    [ "$covered" -le 1 ] || fail "the full-screen program covered the countdown in $covered of 20 screenshots"
    echo "full-screen program taking the top every 200 ms: the countdown showed in $((20 - covered)) of 20"
    centre_x=$((client_x + 87))
    centre_y=$((client_y + 17))
    xdotool mousemove "$centre_x" "$centre_y"
    reached=
    for _ in $(seq 10); do
        xdotool click 1
        sleep 0.3
        grep -q "^click $centre_x $centre_y" "$work/front.log" && { reached=yes; break; }
    done
    [ -n "$reached" ] || fail "a click at the countdown's centre did not reach the full-screen program"
    echo "a click at the countdown's centre reached the full-screen program"
    xdotool mousemove 10 10
    front_gone

    front once
    for _ in $(seq 100); do grep -q '^back\|^never' "$work/front.log" && break; sleep 0.1; done
    back=$(grep -o '^back [0-9]*\|^never' "$work/front.log" || echo nothing)
    case "$back" in
    back\ *) [ "${back#back }" -le 300 ] || fail "the countdown was above the full-screen program again only after ${back#back } ms" ;;
    *) fail "the countdown never came above the full-screen program again ($back)" ;;
    esac
    echo "after the full-screen program took the top once: the countdown above it again after ${back#back } ms"
    front_gone

    # The tray icon, the one in the virtual desktop's notification area at
    # its bottom-right corner: its menu's 白板模式(&W) switches the mode off.
    shot tray
    icon=$(convert "$work/tray.png" -crop 40x20+760+580 +repage -format '%c' histogram:info:- | grep -ci '#800080\|purple' || true)
    xdotool mousemove 790 590 click 3
    sleep 1
    shot traymenu
    xdotool key w
    for _ in $(seq 50); do
        read_rect >/dev/null
        [ "$outer_left" != "$client_x" ] && break
        sleep 0.2
    done
    [ "$outer_left" != "$client_x" ] || fail "白板模式 from the tray's menu left the window without a frame"
    LC_ALL=C grep -q $'\xb0\xd7\xb0\xe5\xc4\xa3\xca\xbd=0\r' "$work/Kavrel/Kavrel.ini" \
        || fail "the file does not say 白板模式=0 after the tray's menu switched it off"
    check_place
    echo "off from the tray icon's menu: framed again in its place, on top, 白板模式=0"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS"
