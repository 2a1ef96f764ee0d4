#!/bin/sh
# Wine's own share of a setup, run by itself: the commands setup gives Wine to make and configure
# a prefix (boot a new prefix, the registry values, the decoder's registration, the read-back,
# the wait for Wine's server), in the environment setup gives them.
# Usage: wine_setup_baseline.sh PREFIX DECODER_DLL
set -eu
prefix=$1
decoder=$2
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEPRELOADERAPPNAME="Halo 2" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;wmadmod,xlive,d3dx9_31,d3dx9_43,d3dcompiler_43=n,b"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
server=$(dirname "$wine")/wineserver
"$wine" wineboot -u >/dev/null 2>&1
set_value() { "$wine" reg add "$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null 2>&1; }
set_value 'HKCU\Software\Wine' Version win7
set_value 'HKCU\Software\Wine\Direct3D' renderer gl
set_value 'HKCU\Software\Wine\Direct3D' VideoMemorySize 2048
set_value 'HKCU\Software\Wine\Mac Driver' RetinaMode N
set_value 'HKCU\SOFTWARE\Microsoft\Halo 2\Video Settings' DisplayMode 1
set_value 'HKLM\Software\WOW6432Node\Microsoft\Microsoft Games\Halo 2\1.0' GameInstallDir 'C:\Games\Halo 2\'
set_value 'HKCU\Software\Wine\DllOverrides' wmadmod native,builtin
cp "$decoder" "$prefix/drive_c/windows/syswow64/wmadmod.dll"
"$wine" 'C:\windows\syswow64\regsvr32.exe' /s 'C:\windows\syswow64\wmadmod.dll' >/dev/null 2>&1
"$wine" reg query 'HKLM\Software\Classes\Wow6432Node\CLSID\{2EEB4ADF-4578-4D10-BCA7-BB955F56320A}\InprocServer32' >/dev/null 2>&1
"$server" -w
