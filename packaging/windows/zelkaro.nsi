; The Zelkaro installer: zelkaro.exe and zelkaro-cli.exe, a Start-menu shortcut, an entry in Apps
; and Features, zelkaro-cli.exe on PATH (a component, on unless unticked or /NoPath), and "Open
; with" for .hex and .ihx files (never their default program: the user picks that).
;
; For the current user by default: no administrator rights, into %LOCALAPPDATA%\Programs\Zelkaro,
; registered under HKCU. /AllUsers, from an administrator's prompt, installs for everyone into
; Program Files, registered under HKLM, onto the system's PATH. /S installs silently, /D=FOLDER
; (last) picks the folder. The uninstaller takes away only what this installer put there.
;
; scripts/package builds it:
;   makensis -DVERSION=0.2.0 -DSTAGE=DIR -DICON=zelkaro.ico -DOUTFILE=setup.exe zelkaro.nsi
; STAGE holds zelkaro.exe, zelkaro-cli.exe, README.txt and wizard.bmp, the picture of the welcome
; and finish pages (make-wizard-bitmap.sh draws it from the icon). With -DSIGN=COMMAND the
; uninstaller is signed before it is packed and the setup once it is written: COMMAND FILE signs
; FILE in place.
;
; Exit codes besides NSIS's own (0 done, 1 cancelled, 2 aborted): 5 /AllUsers without
; administrator rights, 32 a program still running, 1638 a newer Zelkaro is installed and was
; kept (silently always; otherwise when the user said no).

Unicode true
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include MUI2.nsh
!include WordFunc.nsh

!define Publisher "The Zelkaro developers"
!define UninstallKey "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelkaro"
; "Open with": a file type of Zelkaro's own, offered for .hex and .ihx beside their default program.
!define ProgId "Zelkaro.FirmwareImage"
!define ApplicationKey "Software\Classes\Applications\zelkaro.exe"
!define UserEnvironment "Environment"
!define SystemEnvironment "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; ERROR_PRODUCT_VERSION, as Windows Installer says it: another version of the product is installed.
!define NewerInstalledExitCode 1638
; Strings here hold at most NSIS_MAX_STRLEN - 1 characters: a PATH that long may have come back cut,
; and writing it again would lose the rest.
!define /math PathLimit ${NSIS_MAX_STRLEN} - 1

Name "Zelkaro ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Zelkaro ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "Zelkaro"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 CompanyName "${Publisher}"
VIAddVersionKey /LANG=1033 FileDescription "Zelkaro ${VERSION} setup"
VIAddVersionKey /LANG=1033 LegalCopyright "Copyright 2026 ${Publisher}"

Var AllUsers        ; 1: everyone (HKLM, Program Files), 0: this user (HKCU, local AppData)
Var EnvironmentKey  ; where PATH lives, under SHCTX
Var ModeSwitch      ; what the uninstaller is started with to find the same place again

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; Drawn from the programs' icon at build time, in place of NSIS's own picture.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${STAGE}/wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${STAGE}/wizard.bmp"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install Zelkaro ${VERSION}: the window, zelkaro-cli.exe and a Start-menu shortcut.$\r$\n$\r$\nClose Zelkaro first if it is running.$\r$\n$\r$\nClick Next to continue."
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\zelkaro.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_WELCOME
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; NSIS's own text for this page ends "Click Finish to close Setup", in an uninstaller.
!define MUI_FINISHPAGE_TEXT "Zelkaro has been removed from your computer.$\r$\n$\r$\nClick Finish to close this wizard."
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; The installer and the uninstaller each need their own copy of a function ("un." prefixed).
!macro ZelkaroFunctions un
  ; /AllUsers or not: shell folders, registry root and PATH key; refuses everyone without rights.
  Function ${un}UseMode
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/AllUsers" $1
    ${If} ${Errors}
      StrCpy $AllUsers 0
      StrCpy $ModeSwitch ""
      StrCpy $EnvironmentKey "${UserEnvironment}"
      SetShellVarContext current
    ${Else}
      UserInfo::GetAccountType
      Pop $1
      ${If} $1 != "Admin"
        MessageBox MB_ICONSTOP|MB_OK "Zelkaro for all users needs administrator rights: start this from an administrator's command prompt, or without /AllUsers to install for yourself only." /SD IDOK
        SetErrorLevel 5 ; ERROR_ACCESS_DENIED
        Quit
      ${EndIf}
      StrCpy $AllUsers 1
      StrCpy $ModeSwitch " /AllUsers"
      StrCpy $EnvironmentKey "${SystemEnvironment}"
      SetShellVarContext all
    ${EndIf}
  FunctionEnd

  ; The PATH value of $EnvironmentKey into $R0; $R1 is "" when it can be rewritten without loss,
  ; else why not. A missing PATH reads as empty.
  Function ${un}ReadPath
    StrCpy $R0 ""
    StrCpy $R1 ""
    StrCpy $2 0
    ${Do}
      ClearErrors
      EnumRegValue $3 SHCTX $EnvironmentKey $2
      ${If} ${Errors}
      ${OrIf} $3 == ""
        Return ; no PATH yet
      ${EndIf}
      ${If} $3 == "Path"
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    ClearErrors
    ReadRegStr $R0 SHCTX $EnvironmentKey "Path"
    StrLen $3 $R0
    ${If} ${Errors}
    ${OrIf} $3 >= ${PathLimit}
      StrCpy $R0 ""
      StrCpy $R1 "PATH is too long for this installer to change without losing part of it"
    ${EndIf}
  FunctionEnd

  ; $R0 without every entry that names $R2 (with or without a trailing backslash) into $R3,
  ; the other entries kept as they were; $R4 counts the entries taken out.
  Function ${un}PathWithout
    StrCpy $R3 ""
    StrCpy $R4 0
    StrCpy $2 0   ; position in $R0
    StrCpy $3 ""  ; the entry read so far
    StrCpy $5 0   ; entries kept
    ${Do}
      StrCpy $4 $R0 1 $2
      ${If} $4 == ";"
      ${OrIf} $4 == ""
        ${If} $3 == $R2
        ${OrIf} $3 == "$R2\"
          IntOp $R4 $R4 + 1
        ${Else}
          ${If} $5 > 0
            StrCpy $R3 "$R3;"
          ${EndIf}
          StrCpy $R3 "$R3$3"
          IntOp $5 $5 + 1
        ${EndIf}
        StrCpy $3 ""
        ${If} $4 == ""
          ${Break}
        ${EndIf}
      ${Else}
        StrCpy $3 "$3$4"
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
  FunctionEnd

  ; A running program can be neither replaced nor removed: ask to close it, and when silent
  ; fail rather than keep the old files and report success.
  Function ${un}CloseRunningPrograms
    ${ForEach} $1 1 2 + 1
      ${If} $1 == 1
        StrCpy $2 "$INSTDIR\zelkaro.exe"
      ${Else}
        StrCpy $2 "$INSTDIR\zelkaro-cli.exe"
      ${EndIf}
      ${DoWhile} ${FileExists} $2
        ClearErrors
        FileOpen $3 $2 a
        ${IfNot} ${Errors}
          FileClose $3
          ${Break}
        ${EndIf}
        ${If} ${Cmd} `MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "$2 is in use: close Zelkaro, then retry." /SD IDCANCEL IDCANCEL`
          SetErrorLevel 32 ; ERROR_SHARING_VIOLATION
          Abort "$2 is in use: close Zelkaro and try again."
        ${EndIf}
      ${Loop}
    ${Next}
  FunctionEnd

  ; An uninstall that takes out the only entry leaves no Path value at all, not an empty one.
  Function ${un}WritePath
    ${If} $R3 == ""
      DeleteRegValue SHCTX $EnvironmentKey "Path"
    ${Else}
      WriteRegExpandStr SHCTX $EnvironmentKey "Path" $R3
    ${EndIf}
    ; Explorer, and what it starts from now on, read the new PATH.
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  FunctionEnd
!macroend
!insertmacro ZelkaroFunctions ""
!insertmacro ZelkaroFunctions "un."

Section "Zelkaro" SectionProgram
  SectionIn RO
  Call CloseRunningPrograms
  SetOutPath $INSTDIR
  File "${STAGE}/zelkaro.exe"
  File "${STAGE}/zelkaro-cli.exe"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Zelkaro.lnk" "$INSTDIR\zelkaro.exe" "" "$INSTDIR\zelkaro.exe" 0 \
    SW_SHOWNORMAL "" "Flash a microcontroller through the programmer on COM1 or COM2"

  WriteRegStr SHCTX "${UninstallKey}" "DisplayName" "Zelkaro"
  WriteRegStr SHCTX "${UninstallKey}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UninstallKey}" "Publisher" "${Publisher}"
  WriteRegStr SHCTX "${UninstallKey}" "DisplayIcon" "$INSTDIR\zelkaro.exe,0"
  WriteRegStr SHCTX "${UninstallKey}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UninstallKey}" "UninstallString" '"$INSTDIR\uninstall.exe"$ModeSwitch'
  WriteRegStr SHCTX "${UninstallKey}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S$ModeSwitch'
  WriteRegDWORD SHCTX "${UninstallKey}" "NoModify" 1
  WriteRegDWORD SHCTX "${UninstallKey}" "NoRepair" 1
  ; Under the install's own root: HKCU\Software\Classes for one user, HKLM's for everyone.
  WriteRegStr SHCTX "Software\Classes\${ProgId}" "" "Firmware image for Zelkaro"
  WriteRegStr SHCTX "Software\Classes\${ProgId}\DefaultIcon" "" "$INSTDIR\zelkaro.exe,0"
  WriteRegStr SHCTX "Software\Classes\${ProgId}\shell\open\command" "" '"$INSTDIR\zelkaro.exe" -- "%1"'
  WriteRegStr SHCTX "${ApplicationKey}" "FriendlyAppName" "Zelkaro"
  WriteRegStr SHCTX "${ApplicationKey}\shell\open\command" "" '"$INSTDIR\zelkaro.exe" -- "%1"'
  ${ForEach} $1 1 2 + 1
    ${If} $1 == 1
      StrCpy $2 ".hex"
    ${Else}
      StrCpy $2 ".ihx"
    ${EndIf}
    WriteRegStr SHCTX "Software\Classes\$2\OpenWithProgids" "${ProgId}" ""
    WriteRegStr SHCTX "${ApplicationKey}\SupportedTypes" "$2" ""
  ${Next}
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)' ; SHCNE_ASSOCCHANGED

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UninstallKey}" "EstimatedSize" $0
SectionEnd

Section "zelkaro-cli.exe on PATH" SectionPath
  Call ReadPath
  ${If} $R1 != ""
    DetailPrint "$INSTDIR is not on PATH: $R1."
    MessageBox MB_ICONEXCLAMATION|MB_OK "$R1: add $INSTDIR to it yourself to run zelkaro-cli from any folder." /SD IDOK
    Return
  ${EndIf}
  StrCpy $R2 $INSTDIR
  Call PathWithout
  ${If} $R4 > 0
    DetailPrint "$INSTDIR is on PATH already."
    Return ; someone's own entry, or ours from an earlier install: either stays as it is
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $R3 $INSTDIR
  ${Else}
    ; A PATH that ends in ";" keeps ending so, and comes back as it was when the entry goes.
    StrCpy $3 $R0 1 -1
    ${If} $3 == ";"
      StrCpy $R3 "$R0$INSTDIR;"
    ${Else}
      StrCpy $R3 "$R0;$INSTDIR"
    ${EndIf}
  ${EndIf}
  StrLen $3 $R3
  ${If} $3 >= ${PathLimit}
    DetailPrint "$INSTDIR is not on PATH: PATH would be too long for this installer."
    MessageBox MB_ICONEXCLAMATION|MB_OK "PATH would grow too long for this installer: add $INSTDIR to it yourself to run zelkaro-cli from any folder." /SD IDOK
    Return
  ${EndIf}
  Call WritePath
  ; The uninstaller takes out this entry and nothing else.
  WriteRegStr SHCTX "${UninstallKey}" "PathEntry" $INSTDIR
  DetailPrint "Added $INSTDIR to PATH."
SectionEnd

; Installing over a newer Zelkaro would take back its fixes without a word: ask, and when silent
; keep the newer one and say so in the exit code.
Function KeepNewerInstall
  ReadRegStr $0 SHCTX "${UninstallKey}" "DisplayVersion"
  ${If} $0 == ""
    Return
  ${EndIf}
  ${VersionCompare} $0 "${VERSION}" $1
  ${If} $1 != 1
    Return ; the same version or an older one: an update
  ${EndIf}
  MessageBox MB_ICONQUESTION|MB_YESNO|MB_DEFBUTTON2 "Zelkaro $0 is installed, which is newer than this setup's ${VERSION}.$\r$\n$\r$\nReplace Zelkaro $0 with the older ${VERSION}?" /SD IDNO IDYES replace
  SetErrorLevel ${NewerInstalledExitCode}
  Quit
  replace:
FunctionEnd

Function .onInit
  Call UseMode
  Call KeepNewerInstall
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NoPath" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SectionPath}
  ${EndIf}
  ; /D= sets INSTDIR before this runs; an update goes where the last install went.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UninstallKey}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES\Zelkaro"
    ${Else}
      GetKnownFolderPath $INSTDIR {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB} ; the user's own program files
      ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs"
      ${EndIf}
      StrCpy $INSTDIR "$INSTDIR\Zelkaro"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.UseMode
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningPrograms
  ReadRegStr $R2 SHCTX "${UninstallKey}" "PathEntry"
  ${If} $R2 != ""
    Call un.ReadPath
    ${If} $R1 == ""
      Call un.PathWithout
      ${If} $R4 > 0
        Call un.WritePath
      ${EndIf}
    ${Else}
      DetailPrint "$R2 stays on PATH: $R1."
      MessageBox MB_ICONEXCLAMATION|MB_OK "$R1: take $R2 out of it yourself." /SD IDOK
    ${EndIf}
  ${EndIf}

  ; Only Zelkaro's own entries: a .hex key another program uses stays, and so does its default.
  ${ForEach} $1 1 2 + 1
    ${If} $1 == 1
      StrCpy $2 ".hex"
    ${Else}
      StrCpy $2 ".ihx"
    ${EndIf}
    DeleteRegValue SHCTX "Software\Classes\$2\OpenWithProgids" "${ProgId}"
    DeleteRegKey /ifempty SHCTX "Software\Classes\$2\OpenWithProgids"
    DeleteRegKey /ifempty SHCTX "Software\Classes\$2"
  ${Next}
  DeleteRegKey SHCTX "Software\Classes\${ProgId}"
  DeleteRegKey SHCTX "${ApplicationKey}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)' ; SHCNE_ASSOCCHANGED

  Delete "$SMPROGRAMS\Zelkaro.lnk"
  Delete "$INSTDIR\zelkaro.exe"
  Delete "$INSTDIR\zelkaro-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR" ; only when empty: files someone put beside the programs stay
  DeleteRegKey SHCTX "${UninstallKey}"
SectionEnd
