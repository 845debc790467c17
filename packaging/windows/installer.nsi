; The Windows installer: Program Files for all users, a Start menu entry, an optional desktop
; shortcut and folder menu entry, an entry in Apps & features, and an inbound firewall rule for
; private and domain networks. Made by scripts/package windows:
;   makensis -DVERSION=x.y.z -DPROGRAM=path\to\tessaline.exe -DOUTFILE=... -DICON=... installer.nsi
; Silent install for administrators: Tessaline-Setup-x.y.z.exe /S [/DESKTOP] [/FOLDERMENU] [/D=folder]
; Every command it runs on the firewall goes to %TEMP%\Tessaline-setup.log (UTF-16), from the
; installer and from the uninstaller alike.

; A 64-bit installer for a 64-bit program (and Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "x64.nsh"

!define NAME "Tessaline"
!define PUBLISHER "The Tessaline developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaline"
!define FIREWALL_RULE "Tessaline"
; The folder menu entries: the same keys and texts the program's Settings page writes.
!define FOLDER_MENU_KEY "Software\Classes\Directory\shell\DaradUdozirIdeDIV"
!define BACKGROUND_MENU_KEY "Software\Classes\Directory\Background\shell\DaradUdozirIdeDIV"
!define FOLDER_MENU_LABEL "Darad Udozir Ide-DIV"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tessaline.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${NAME}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var Log

; Runs a command, and writes it and its exit code to the setup log.
!macro LoggedCommand COMMAND
  nsExec::ExecToStack '${COMMAND}'
  Pop $0
  Pop $1
  FileOpen $Log "$TEMP\Tessaline-setup.log" a
  FileSeek $Log 0 END
  FileWriteUTF16LE /BOM $Log `${COMMAND} => $0$\r$\n`
  FileClose $Log
!macroend

; Ends the installed program when it runs: asked first unless silent, then closed (a window gets
; WM_CLOSE and stops its servers), and forced when it is still running. A running program's file
; cannot be opened for writing; that is how it is told apart from one that is not running.
!macro StopRunningProgram UN
Function ${UN}StopRunningProgram
  ${IfNot} ${FileExists} "$INSTDIR\tessaline.exe"
    Return
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\tessaline.exe" a
  ${IfNot} ${Errors}
    FileClose $0
    Return
  ${EndIf}
  IfSilent close
  MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "${NAME} is running. It will be closed to go on." IDOK close
  Abort "${NAME} is still running: nothing was changed."
  close:
  nsExec::ExecToStack 'taskkill /IM tessaline.exe'
  Pop $0
  Pop $1
  StrCpy $2 0
  ${Do}
    Sleep 500
    IntOp $2 $2 + 1
    ClearErrors
    FileOpen $0 "$INSTDIR\tessaline.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      Return
    ${EndIf}
  ${LoopUntil} $2 >= 10
  nsExec::ExecToStack 'taskkill /F /IM tessaline.exe'
  Pop $0
  Pop $1
  Sleep 1000
FunctionEnd
!macroend
!insertmacro StopRunningProgram ""
!insertmacro StopRunningProgram "un."

Section "${NAME}" SectionProgram
  SectionIn RO
  Call StopRunningProgram
  ; An earlier install in another folder is removed first, so that one install is left.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$0\Uninstall.exe"
    ExecWait '"$0\Uninstall.exe" /S _?=$0'
    Delete "$0\Uninstall.exe"
    RMDir "$0"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=tessaline.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\tessaline.exe" "" "$INSTDIR\tessaline.exe" 0

  ; Apps & features. Installing over an older version writes the same key again: one entry.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessaline.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; Phones at home reach the program the first time: allowed in on private and domain networks,
  ; never on public ones. Deleted first, so that installing again leaves one rule.
  !insertmacro LoggedCommand 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  !insertmacro LoggedCommand 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$INSTDIR\tessaline.exe" enable=yes profile=private,domain'
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
  CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\tessaline.exe" "" "$INSTDIR\tessaline.exe" 0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "DesktopShortcut" 1
SectionEnd

Section /o "Share a folder from its menu" SectionFolderMenu
  WriteRegStr HKCU "${FOLDER_MENU_KEY}" "" "${FOLDER_MENU_LABEL}"
  WriteRegStr HKCU "${FOLDER_MENU_KEY}" "Icon" "$INSTDIR\tessaline.exe,0"
  WriteRegStr HKCU "${FOLDER_MENU_KEY}\command" "" '"$INSTDIR\tessaline.exe" "%1"'
  WriteRegStr HKCU "${BACKGROUND_MENU_KEY}" "" "${FOLDER_MENU_LABEL}"
  WriteRegStr HKCU "${BACKGROUND_MENU_KEY}" "Icon" "$INSTDIR\tessaline.exe,0"
  WriteRegStr HKCU "${BACKGROUND_MENU_KEY}\command" "" '"$INSTDIR\tessaline.exe" "%V"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "FolderMenu" 1
SectionEnd

Function .onInit
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "Installing ${NAME} needs administrator rights. Without them, use the portable zip: it runs from any folder." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${NAME} needs 64-bit Windows." /SD IDOK
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; For silent installs: /DESKTOP and /FOLDERMENU choose the optional parts (before /D=, which
  ; must come last).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DESKTOP" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionDesktop} ${SF_SELECTED}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/FOLDERMENU" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionFolderMenu} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "The program, its Start menu entry, and a firewall rule that lets phones on your home network connect."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "A shortcut on the desktop."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionFolderMenu} "Adds an entry to the menu of folders in Explorer that shares that folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_OK|MB_ICONSTOP "Removing ${NAME} needs administrator rights." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "un.${NAME}" SectionUninstallProgram
  SectionIn RO
  Call un.StopRunningProgram
  ; The program first: while it cannot be removed, nothing else is.
  StrCpy $2 0
  ${Do}
    Delete "$INSTDIR\tessaline.exe"
    ${IfNot} ${FileExists} "$INSTDIR\tessaline.exe"
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    Sleep 500
  ${LoopUntil} $2 >= 20
  ${If} ${FileExists} "$INSTDIR\tessaline.exe"
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\tessaline.exe is in use. Close ${NAME} and run the uninstaller again: nothing was removed." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  !insertmacro LoggedCommand 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "FolderMenu"
  ${If} $0 == 1
    DeleteRegKey HKCU "${FOLDER_MENU_KEY}"
    DeleteRegKey HKCU "${BACKGROUND_MENU_KEY}"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "DesktopShortcut"
  ${If} $0 == 1
    Delete "$DESKTOP\${NAME}.lnk"
  ${EndIf}
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Settings and password" SectionUninstallSettings
  SetShellVarContext current
  Delete "$APPDATA\Tessaline\settings.json"
  RMDir "$APPDATA\Tessaline"
  SetShellVarContext all
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionUninstallProgram} "The program, its shortcuts, its firewall rule and its folder menu entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionUninstallSettings} "Your settings file, with the password. Kept unless you tick this."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
