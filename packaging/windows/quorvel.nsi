; Quorvel's installer for 64-bit Windows, made by packaging/windows/installer.sh with makensis.
; For the current user, without administrator rights (under %LOCALAPPDATA%\Programs); for all
; users (under Program Files) when run elevated. /CurrentUser or /AllUsers on the command line
; choose, /S installs without a window. Defines: VERSION (1.2.3), STAGE (the unpacked zip's
; Quorvel folder), FILES (the files of STAGE, one "File" line each, from installer.sh), REMOVE
; (the matching "Delete" lines), OUTFILE.
; A 64-bit installer for a 64-bit program (it also runs where Wine has no 32-bit side).
Target amd64-unicode
SetCompressor /SOLID lzma
!include LogicLib.nsh
!include FileFunc.nsh

!define APP "Quorvel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
; Elevation is asked for by whoever wants an install for all users ("Executar como
; administrador"); the installer itself never asks.
RequestExecutionLevel user
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Instalador do ${APP}"
VIAddVersionKey "LegalCopyright" "${APP}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var AllUsers

Function .onInit
  SetRegView 64
  ; Elevated: for all users, unless told otherwise.
  System::Call 'shell32::IsUserAnAdmin() i .r0'
  StrCpy $AllUsers $0
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CurrentUser" $2
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/AllUsers" $2
  ${IfNot} ${Errors}
    ${If} $AllUsers != 1
      MessageBox MB_ICONSTOP "Instalar para todos os usuários requer administrador." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
  ${EndIf}
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${APP}"
  ${Else}
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${APP}"
  ${EndIf}
FunctionEnd

Section "Quorvel"
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  ; A console with quorvelctl on its PATH, in the user's folder.
  FileOpen $0 "$INSTDIR\quorvel-console.cmd" w
  FileWrite $0 "@echo off$\r$\n"
  FileWrite $0 "set $\"PATH=%~dp0;%PATH%$\"$\r$\n"
  FileWrite $0 "cd /d $\"%USERPROFILE%$\"$\r$\n"
  FileWrite $0 "echo quorvelctl --help mostra os comandos.$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\quorvel.exe"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP} - linha de comando.lnk" "$SYSDIR\cmd.exe" \
    '/k "$INSTDIR\quorvel-console.cmd"' "$SYSDIR\cmd.exe"

  ; Listed among the system's apps, with a quiet uninstall for scripts.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvel.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetRegView 64
  ; The install this uninstaller belongs to: the one for all users when it names this folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Only what was installed: the folder may hold the user's own files (Logs).
  !include "${REMOVE}"
  Delete "$INSTDIR\quorvel-console.cmd"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The per-user programs folder, when this install made it and nothing else is in it.
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP} - linha de comando.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
