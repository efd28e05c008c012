; Kavrel's setup for 64-bit Windows, built by makensis (Debian's nsis) from scripts/package-windows.sh
; --installer. Installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Kavrel: the very files of the zip, a Start-menu shortcut, a desktop
; shortcut when asked for, and an uninstaller registered under HKCU's Uninstall key. The pages
; speak Russian on a Russian Windows and English elsewhere.
;
; The caller defines:
;   VERSION         the program's version (CMake's project version, "2.5")
;   FILE_VERSION    the same in four numbers ("2.5.0.0")
;   STAGE           the folder holding the zip's files (the programs, Qt, README.txt, ...)
;   FILE_LIST       an include file with a "Delete" or "RMDir" line for each file and folder of
;                   STAGE, files first, deepest folders first (what the uninstaller removes)
;   ESTIMATED_SIZE  the installed size in KiB, as "Programs and Features" shows it
;   ICON            the program's icon (kavrel.ico of the Windows build)
;   OUTFILE         the setup to write

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Kavrel"
!define PUBLISHER "Kavrel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavrel"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "Kavrel.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; The folder of an earlier installation, else the per-user programs folder.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\kavrel.exe"
!define MUI_FINISHPAGE_NOREBOOTSUPPORT

!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one for a Windows whose language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

; (One line each: a line continued inside a string would keep the next line's indentation.)
LangString WelcomeText ${LANG_ENGLISH} "This installs ${PRODUCT} ${VERSION} for you alone, into your own programs folder: no administrator rights are needed.$\r$\n$\r$\nIf ${PRODUCT} is running, close it first.$\r$\n$\r$\nClick Next to continue."
LangString WelcomeText ${LANG_RUSSIAN} "${PRODUCT} ${VERSION} будет установлен только для вас, в вашу папку программ: права администратора не нужны.$\r$\n$\r$\nЕсли ${PRODUCT} запущен, сначала закройте его.$\r$\n$\r$\nНажмите кнопку «Далее», чтобы продолжить."
LangString SectionProgram ${LANG_ENGLISH} "Kavrel and its Start-menu shortcut"
LangString SectionProgram ${LANG_RUSSIAN} "Kavrel и ярлык в меню «Пуск»"
LangString SectionDesktop ${LANG_ENGLISH} "Desktop shortcut"
LangString SectionDesktop ${LANG_RUSSIAN} "Ярлык на рабочем столе"
LangString StillRunning ${LANG_ENGLISH} "Kavrel is running from $INSTDIR.$\r$\nClose it (the window and any kavrel-cli), then press Retry."
LangString StillRunning ${LANG_RUSSIAN} "Kavrel запущен из папки $INSTDIR.$\r$\nЗакройте его (окно и kavrel-cli) и нажмите «Повторить»."

LangString NotReplaced ${LANG_ENGLISH} "Kavrel is running: nothing was changed."
LangString NotReplaced ${LANG_RUSSIAN} "Kavrel запущен: ничего не изменено."

; RUNNING_CHECK FILE: sets $1 to 1 when the program FILE of $INSTDIR is running. Windows lets no
; one open a running program's file for writing.
!macro RUNNING_CHECK FILE
    ${If} ${FileExists} "$INSTDIR\${FILE}"
        ClearErrors
        FileOpen $0 "$INSTDIR\${FILE}" a
        ${If} ${Errors}
            StrCpy $1 1
        ${Else}
            FileClose $0
        ${EndIf}
    ${EndIf}
!macroend

; STOP_IF_RUNNING PREFIX: a function that returns once neither program of $INSTDIR is running and
; stops the setup (or the uninstaller) when the user gives up, before anything is changed. A
; silent run gives up at once, with exit status 2.
!macro STOP_IF_RUNNING PREFIX
Function ${PREFIX}StopIfRunning
    Push $0
    Push $1
    ${Do}
        StrCpy $1 0
        !insertmacro RUNNING_CHECK kavrel.exe
        !insertmacro RUNNING_CHECK kavrel-cli.exe
        ${If} $1 = 0
            ${Break}
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY retry
        SetErrorLevel 2
        Abort "$(NotReplaced)"
        retry:
    ${Loop}
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro STOP_IF_RUNNING ""
!insertmacro STOP_IF_RUNNING "un."

Section "$(SectionProgram)" SectionProgram
    SectionIn RO
    Call StopIfRunning
    ; Files of this version over those of an earlier one, in place.
    SetOutPath "$INSTDIR"
    File /r "${STAGE}/*"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; The shortcut's working folder is the output folder: the install folder, where the speed
    ; test finds SpeedTest.
    SetOutPath "$INSTDIR"
    CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\kavrel.exe" "" "$INSTDIR\kavrel.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kavrel.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_SIZE}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "$(SectionDesktop)" SectionDesktop
    SetOutPath "$INSTDIR"
    CreateShortCut "$DESKTOP\${SHORTCUT}" "$INSTDIR\kavrel.exe" "" "$INSTDIR\kavrel.exe" 0
SectionEnd

; Removes what the setup put there and nothing else: files the user keeps in the install folder
; stay (and with them the folder), and so does the password record (HKCU\System\ZKEY), which
; belongs to the user, not to the program.
Section "Uninstall"
    Call un.StopIfRunning
    !include "${FILE_LIST}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${SHORTCUT}"
    Delete "$DESKTOP\${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Function .onInit
    SetShellVarContext current
FunctionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd
