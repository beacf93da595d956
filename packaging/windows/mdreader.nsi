; The Windows installer, made by scripts/build-windows with makensis from
; the folder the zip holds (STAGE): the programs, mapper/ and data/ into
; Program Files, a Start menu entry for the window, and an uninstaller that
; removes only what was installed.
; makensis -DVERSION=3.0.0 -DSTAGE=DIR -DOUTFILE=FILE mdreader.nsi
; A 64-bit installer, as the programs are (and Wine runs it without 32-bit Wine).
Target amd64-unicode
SetCompressor /SOLID lzma
!include x64.nsh

Name "mdreader ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\mdreader"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\mdreader"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "mdreader"
  SetOutPath "$INSTDIR"
  File "${STAGE}\mdreader.exe"
  File "${STAGE}\mdreader-cli.exe"
  File "${STAGE}\mdreader-script.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\SQUIRREL-COPYRIGHT.txt"
  File /r "${STAGE}\mapper"
  File /r "${STAGE}\data"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\mdreader.lnk" "$INSTDIR\mdreader.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "mdreader"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the mdreader developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mdreader.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What was installed, by name: a folder chosen for the install that held
; other files keeps them.
Section "Uninstall"
  Delete "$INSTDIR\mdreader.exe"
  Delete "$INSTDIR\mdreader-cli.exe"
  Delete "$INSTDIR\mdreader-script.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\SQUIRREL-COPYRIGHT.txt"
  RMDir /r "$INSTDIR\mapper"
  RMDir /r "$INSTDIR\data"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\mdreader.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
