#!/bin/sh
# Runs a Windows program under wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is the wine prefix folder (made on first use). The mingw-w64
# runtime DLLs the program needs are found through WINEPATH.
set -e
prefix=$1
shift
case $prefix in
  /*) ;;
  *) prefix=$(pwd)/$prefix ;;
esac
cxx=x86_64-w64-mingw32-g++-posix
WINEPREFIX=$prefix
WINEDEBUG=-all
# No .NET or HTML engine: console test programs need neither.
WINEDLLOVERRIDES="mscoree=;mshtml="
WINEPATH="$(dirname "$($cxx -print-file-name=libstdc++-6.dll)");$(dirname "$($cxx -print-file-name=libwinpthread-1.dll)")"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEPATH
# The first wine process starts wine's services, which keep its output open;
# starting them here, detached from ours, keeps ctest from waiting on them.
wine cmd /c exit </dev/null >/dev/null 2>&1
exec wine "$@"
