; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer of Carrowick, made by makensis (packaging/windows/package.cmake
; gives it the defines below). It installs for the current user alone, into
; %LOCALAPPDATA%\Programs\Carrowick, and asks for no administrator rights. The
; uninstaller removes what the installer put there; the settings
; (HKEY_CURRENT_USER\SOFTWARE\Carrowick) and the run reports
; (%LOCALAPPDATA%\Carrowick) stay unless the user ticks them, or passes
; /REMOVESETTINGS to a silent uninstall.
;
;   makensis -DVERSION=1.1 -DVERSION4=1.1.0.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe>
;            -DICON=<carrowick.ico> carrowick.nsi

; The programs are 64-bit, and so is the installer: it runs wherever they do.
Target amd64-unicode
ManifestSupportedOS Win10
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Carrowick"

Name "Carrowick ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Carrowick"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Carrowick ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "Carrowick"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Carrowick ${VERSION} Setup"
VIAddVersionKey "CompanyName" "Carrowick developers"
VIAddVersionKey "LegalCopyright" "Copyright 2026 Carrowick developers; GNU GPL version 3 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\carrowick.exe"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Carrowick" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\carrowick.exe"
  File "${STAGE}\zembrel.exe"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Carrowick.lnk" "$INSTDIR\carrowick.exe" "" \
    "$INSTDIR\carrowick.exe" 0 SW_SHOWNORMAL "" "Encode WAV recordings to MP3"

  ; Settings > Apps lists it, for this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Carrowick"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Carrowick developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\carrowick.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.Carrowick" UnSecProgram
  SectionIn RO
  Delete "$INSTDIR\carrowick.exe"
  Delete "$INSTDIR\zembrel.exe"
  Delete "$INSTDIR\LICENSE.txt"
  ; Carrowick's record of the last file's command line, when the user chose
  ; this folder's encoder.
  Delete "$INSTDIR\go.bat"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put there stay, and so does the folder.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Carrowick.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Settings and run reports" UnSecSettings
  DeleteRegKey HKCU "Software\Carrowick"
  RMDir /r "$LOCALAPPDATA\Carrowick"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "The program, its encoder and its Start menu entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecSettings} \
    "The stored folders and bitrate, and the reports of past runs. Left in place unless ticked."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  ; A silent uninstall keeps the settings unless told otherwise.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVESETTINGS" $1
  ${IfNot} ${Errors}
    SectionGetFlags ${UnSecSettings} $2
    IntOp $2 $2 | ${SF_SELECTED}
    SectionSetFlags ${UnSecSettings} $2
  ${EndIf}
FunctionEnd
