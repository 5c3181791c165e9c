; The Windows installer: dist/snowscene-<version>-setup.exe, made by
; tools/windows/build.sh with
;   makensis -DVERSION=<version> -DSTAGE=<the zip's folder> -DFILES=<list> -DOUTFILE=<exe> installer.nsi
; where the list (build.sh writes it) holds two macros: INSTALL_FILES puts
; every file of the zip's folder in place, UNINSTALL_FILES removes them.
;
; It installs the program into Program Files with a Start menu entry, puts
; snowscene.scr into Windows' own folder (System32), where the Screen Saver
; settings look for screensavers, records the program's folder for the
; screensaver to find its assets in, and registers an uninstaller in Apps
; and Features. /S installs silently. The uninstaller removes everything
; the installer put in place, and nothing else.
; A 64-bit installer for the 64-bit program: it sees the 64-bit Program
; Files, System32 and registry as they are, with no redirection to undo,
; and 32-bit Windows refuses to start it.
Unicode true
Target amd64-unicode

Name "Snow scene"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\snowscene"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow

!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\snowscene"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext all
  !insertmacro INSTALL_FILES

  ; The screensaver where the Screen Saver settings look for it.
  SetOutPath "$SYSDIR"
  File "${STAGE}/snowscene.scr"
  SetOutPath "$INSTDIR"
  WriteRegStr HKLM "Software\snowscene" "InstallDir" "$INSTDIR"

  CreateShortcut "$SMPROGRAMS\Snow scene.lnk" "$INSTDIR\snowscene.exe"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Snow scene"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\snowscene.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SYSDIR\snowscene.scr"
  Delete "$SMPROGRAMS\Snow scene.lnk"
  !insertmacro UNINSTALL_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "Software\snowscene"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
