#!/bin/sh
# Runs a Windows program under wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is the wine prefix folder (made on first use). The program finds the
# DLLs it needs beside it, as on Windows: no toolchain folder is on WINEPATH.
set -e
prefix=$1
shift
case $prefix in
  /*) ;;
  *) prefix=$(pwd)/$prefix ;;
esac
WINEPREFIX=$prefix
WINEDEBUG=-all
# No .NET or HTML engine: console test programs need neither.
WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset WINEPATH
# One wine server for the prefix, kept for 30 s after its last program, so
# that programs do not start while one comes or goes. It exits with 2 when
# one already runs.
wineserver -p30 </dev/null >/dev/null 2>&1 || true
# A new prefix is made once, by one process at a time (ctest and the build's
# test discovery start several), its messages kept out of the program's
# output.
if [ ! -f "$prefix/.prepared" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.prepared" ]; then
      wine wineboot --init </dev/null >/dev/null 2>&1 || true
      touch "$prefix/.prepared"
    fi
  ) 9>"$prefix/.lock"
fi
# The first wine process starts wine's services, which keep its output open;
# starting them here, detached from ours, keeps ctest from waiting on them.
# Only that is wanted of it: should it fail, the program still runs, and its
# own status and output are what count (under set -e a failure here would
# end the run at once, printing nothing).
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
