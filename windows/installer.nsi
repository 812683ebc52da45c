; SPDX-License-Identifier: MIT
; Kavrel's installer for one user: no administrator rights, into
; %LOCALAPPDATA%\Programs\Kavrel, a Start-menu shortcut, "start with
; Windows" as a choice, an uninstaller under the user's Uninstall key.
; The schedule, Kavrel.ini beside Kavrel.exe, survives an upgrade and an
; uninstall: neither ever deletes it.
;
; Silent use for school IT:
;   Kavrel-<version>-setup.exe /S [/AUTOSTART=0|1] [/SCHOOL=<path or URL>] [/ROOM=<name>]
;   uninstall.exe /S _?=<install folder>
; The uninstaller exits with 2, keeping itself and naming in its box what it
; could not remove, when a Kavrel it cannot close (on another desktop, in
; another session) still holds the program's files. Without _?= it starts a
; copy of itself and returns 0 at once, before the copy's work is done.
; /SCHOOL= sets the school file the classroom follows, a path or an http(s)
; URL (学校课表 in Kavrel.ini, written by the installed Kavrel.exe itself so
; that the file keeps its own encoding, GBK for a new one); an empty value
; stops following, and an install without it keeps what Kavrel.ini holds.
; /ROOM= sets the room the looks at a URL report (教室 in Kavrel.ini) the
; same way; an empty value reports the computer's name, and an install
; without it keeps what Kavrel.ini holds.
;
; Built by windows/CMakeLists.txt: makensis -INPUTCHARSET UTF8
;   -DVERSION=x.y.z -DSOURCE=<deployed folder> -DICON=<kavrel.ico>
;   -DOUTFILE=<setup.exe> [-DMIN_BUILD=<build> -DMIN_NAME=<Windows name>
;   -DOLDER_SETUP=<the installer to take below it>] installer.nsi
;
; The Qt 6 program needs Windows 10 1703 (build 15063) or later: its
; installer, given MIN_BUILD, stops at once on an older Windows, naming the
; Windows 7 installer, installs nothing and exits with 3 (1 is a wrong
; /AUTOSTART, 2 a Kavrel that would not close). The Windows 7 installer, of
; the same script, installs the same program files in the same places, so
; either replaces the other.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include WinMessages.nsh
!include WinVer.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavrel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The countdown window's title: how a running Kavrel is found.
!define WINDOW_TITLE "Velnori"

Var School
Var SchoolGiven
Var Room
Var RoomGiven

Name "Kavrel"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kavrel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Kavrel ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "Kavrel"
VIAddVersionKey /LANG=2052 "FileDescription" "Kavrel 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kavrel.exe"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; Closes a running Kavrel before its files are replaced or removed. Asked
; first when someone is watching; silently the window is sent WM_CLOSE and
; given 5 seconds. Kavrel.exe can be deleted only once its process has
; ended, which is what the second wait is for.
!macro CLOSE_RUNNING prefix
Function ${prefix}closeRunning
    FindWindow $0 "" "${WINDOW_TITLE}"
    ${If} $0 = 0
        Return
    ${EndIf}
    ${IfNot} ${Silent}
        MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "Kavrel 正在运行。按“确定”关闭它并继续，按“取消”退出。" IDOK close
        Quit
    ${EndIf}
close:
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=1000
    StrCpy $1 0
    ${Do}
        Sleep 100
        IntOp $1 $1 + 1
        FindWindow $0 "" "${WINDOW_TITLE}"
        ${If} $0 = 0
            ClearErrors
            Delete "$INSTDIR\Kavrel.exe"
            ${IfNot} ${Errors}
                Return
            ${EndIf}
        ${EndIf}
    ${LoopUntil} $1 >= 50
    ${If} ${Silent}
        SetErrorLevel 2
        Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "无法关闭 Kavrel（设置窗口是否还开着？）。请关闭它后重试。" IDRETRY close
    Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; The files of an installed Kavrel, all but the schedule.
!macro REMOVE_PROGRAM
    Delete "$INSTDIR\Kavrel.exe"
    Delete "$INSTDIR\*.dll"
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\tls"
    RMDir /r "$INSTDIR\translations"
    Delete "$INSTDIR\uninstall.exe"
!macroend

Section "Kavrel" SecProgram
    SectionIn RO
    Call closeRunning
    SetOutPath "$INSTDIR"
    ; An upgrade starts from a clean folder, so that no file of an older
    ; version stays behind; Kavrel.ini is not among those removed.
    !insertmacro REMOVE_PROGRAM
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Kavrel.lnk" "$INSTDIR\Kavrel.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kavrel"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kavrel.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    ; _?= runs the uninstaller in place, so that whoever starts it waits for
    ; it and gets its exit code (without it, it starts a copy of itself and
    ; returns at once).
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    ; Off unless the next section turns it on, so that an upgrade without it
    ; does not leave an old value behind.
    DeleteRegValue HKCU "${RUN_KEY}" "Kavrel"
    ${If} $SchoolGiven == 1
        ExecWait '"$INSTDIR\Kavrel.exe" --set-school-file "$School"' $0
        ${If} $0 != 0
            MessageBox MB_ICONSTOP "无法把学校课表写入 $INSTDIR\Kavrel.ini：$School" /SD IDOK
            SetErrorLevel 3
        ${EndIf}
    ${EndIf}
    ${If} $RoomGiven == 1
        ExecWait '"$INSTDIR\Kavrel.exe" --set-room "$Room"' $0
        ${If} $0 != 0
            MessageBox MB_ICONSTOP "无法把教室写入 $INSTDIR\Kavrel.ini：$Room" /SD IDOK
            SetErrorLevel 3
        ${EndIf}
    ${EndIf}
SectionEnd

Section "开机时自动启动 Kavrel" SecAutostart
    WriteRegStr HKCU "${RUN_KEY}" "Kavrel" '"$INSTDIR\Kavrel.exe"'
SectionEnd

Function .onInit
    SetShellVarContext current
!ifdef MIN_BUILD
    ${IfNot} ${AtLeastBuild} ${MIN_BUILD}
        MessageBox MB_ICONSTOP "此版本需要 ${MIN_NAME} 或更高版本，请改用 ${OLDER_SETUP}。" /SD IDOK
        SetErrorLevel 3
        Quit
    ${EndIf}
!endif
    ; /AUTOSTART=0 or /AUTOSTART=1 on the command line, for silent installs;
    ; without it, starting with Windows is chosen on a first install, and an
    ; upgrade keeps what was chosen before.
    ${GetParameters} $0
    StrCpy $R0 "/AUTOSTART="
    Call commandOption
    ${If} $R2 == 0
        ; An upgrade keeps the choice the earlier install made: the Run value
        ; is where that choice lives (and what Task Manager's Startup page
        ; turns off without deleting it).
        ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $1 != ""
            ClearErrors
            ReadRegStr $1 HKCU "${RUN_KEY}" "Kavrel"
            ${If} ${Errors}
                !insertmacro UnselectSection ${SecAutostart}
            ${EndIf}
        ${EndIf}
    ${ElseIf} $R2 == 1
        ${If} $R1 == "0"
            !insertmacro UnselectSection ${SecAutostart}
        ${ElseIf} $R1 == "1"
            !insertmacro SelectSection ${SecAutostart}
        ${Else}
            MessageBox MB_ICONSTOP "/AUTOSTART 只能是 0 或 1。" /SD IDOK
            SetErrorLevel 1
            Quit
        ${EndIf}
    ${EndIf}
    ; /SCHOOL=<path>, the school file: see the top of this file.
    StrCpy $R0 "/SCHOOL="
    Call commandOption
    StrCpy $School $R1
    StrCpy $SchoolGiven $R2
    ; /ROOM=<name>, the room: see the top of this file.
    StrCpy $R0 "/ROOM="
    Call commandOption
    StrCpy $Room $R1
    StrCpy $RoomGiven $R2
FunctionEnd

; The value of the option named $R0 ("/SCHOOL=") in the command line $0,
; into $R1, with $R2 1 when the option is there and 0 when not. A value with
; spaces comes quoted with its option ("/SCHOOL=\\server\课表 2\Kavrel.ini")
; or on its own (/SCHOOL="\\server\课表 2\Kavrel.ini"); GetOptions takes
; neither whole, and misreads an option that comes before such a one.
Function commandOption
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    StrCpy $R1 ""
    StrCpy $R2 0
    StrLen $4 $0
    StrLen $5 $R0
    StrCpy $1 0
    find:
        IntCmp $1 $4 found 0 found
        StrCpy $2 $0 $5 $1
        StrCmp $2 $R0 0 next
        ; The value ends at the quote the option or its value opened, else
        ; at the next space.
        StrCpy $3 " "
        IntCmp $1 0 unquoted
        IntOp $2 $1 - 1
        StrCpy $2 $0 1 $2
        StrCmp $2 '"' 0 unquoted
        StrCpy $3 '"'
    unquoted:
        IntOp $1 $1 + $5
        StrCpy $R2 1
        StrCmp $3 '"' value
        StrCpy $2 $0 1 $1
        StrCmp $2 '"' 0 value
        StrCpy $3 '"'
        IntOp $1 $1 + 1
    value:
        StrCpy $2 $0 1 $1
        StrCmp $2 "" found
        StrCmp $2 $3 found
        StrCpy $R1 "$R1$2"
        IntOp $1 $1 + 1
        Goto value
    next:
        IntOp $1 $1 + 1
        Goto find
    found:
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd

Section "Uninstall"
    Call un.closeRunning
    ; A Kavrel that closeRunning cannot see (on another desktop, in another
    ; session of the same user) still runs Kavrel.exe, which then cannot be
    ; deleted: nothing is removed, and the uninstaller says so.
    Delete "$INSTDIR\Kavrel.exe"
    ${If} ${FileExists} "$INSTDIR\Kavrel.exe"
        StrCpy $R9 "$INSTDIR 中的全部文件（Kavrel.exe 和它的 Qt 库）"
        Call un.notRemoved
    ${EndIf}
    Delete "$INSTDIR\*.dll"
    RMDir /r "$INSTDIR\platforms"
    ; Qt 6's TLS plugin, which the school URL's module loads.
    RMDir /r "$INSTDIR\tls"
    RMDir /r "$INSTDIR\translations"
    ; Whatever else holds one of the files keeps it: then the uninstaller,
    ; its Uninstall key and shortcut stay too, so that it can be run again.
    Call un.remainingFiles
    ${If} $R9 != ""
        Call un.notRemoved
    ${EndIf}
    ; Run in place (uninstall.exe /S _?=<folder>, the form that waits and
    ; gives its exit code), the uninstaller cannot delete its own running
    ; file; it can move it out of the folder, into the temporary folder.
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        GetTempFileName $0
        Delete $0
        Rename "$INSTDIR\uninstall.exe" "$0"
        Delete /REBOOTOK $0
    ${EndIf}
    Delete "$SMPROGRAMS\Kavrel.lnk"
    DeleteRegValue HKCU "${RUN_KEY}" "Kavrel"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; The lock a save holds beside Kavrel.ini, should a Kavrel that ended
    ; while saving have left it: named in full, never by a pattern that
    ; could take Kavrel.ini with it.
    Delete "$INSTDIR\Kavrel.ini.lock"
    ; Earlier builds, whose saves locked with Qt's own lock file, could
    ; leave this one too.
    Delete "$INSTDIR\Kavrel.ini.lock.rmlock"
    ; The last good copy of the school file, the record of the path it
    ; copies, and the locks of their writes.
    Delete "$INSTDIR\Kavrel.school.ini"
    Delete "$INSTDIR\Kavrel.school.ini.lock"
    Delete "$INSTDIR\Kavrel.school.ini.lock.rmlock"
    Delete "$INSTDIR\Kavrel.school.source"
    Delete "$INSTDIR\Kavrel.school.source.lock"
    Delete "$INSTDIR\Kavrel.school.source.lock.rmlock"
    ; Removed only when empty: a saved schedule keeps the folder.
    RMDir "$INSTDIR"
SectionEnd

; The program's files still in $INSTDIR, one a line, into $R9 ("" when none).
Function un.remainingFiles
    StrCpy $R9 ""
    ${If} ${FileExists} "$INSTDIR\Kavrel.exe"
        StrCpy $R9 "$R9$\r$\n$INSTDIR\Kavrel.exe"
    ${EndIf}
    FindFirst $0 $1 "$INSTDIR\*.dll"
    ${DoWhile} $1 != ""
        StrCpy $R9 "$R9$\r$\n$INSTDIR\$1"
        FindNext $0 $1
    ${Loop}
    FindClose $0
    ${If} ${FileExists} "$INSTDIR\platforms\*.*"
        StrCpy $R9 "$R9$\r$\n$INSTDIR\platforms"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\tls\*.*"
        StrCpy $R9 "$R9$\r$\n$INSTDIR\tls"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\translations\*.*"
        StrCpy $R9 "$R9$\r$\n$INSTDIR\translations"
    ${EndIf}
FunctionEnd

; Stops an uninstall that could not remove the program ($R9 names what
; remains): a box, or silently the exit code 2; the uninstaller stays.
Function un.notRemoved
    MessageBox MB_ICONSTOP "Kavrel 没有卸载完：它也许还在另一个桌面或另一个会话中运行。以下文件仍在：$R9$\r$\n$\r$\n请关闭所有正在运行的 Kavrel，再运行一次卸载程序。" /SD IDOK
    SetErrorLevel 2
    Quit
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd
