#!/usr/bin/env bash
# Makes the Wine prefix of the Windows tests (null graphics driver: windows without a display)
# and keeps a wineserver running for the test run; "stop" shuts it down.
set -euo pipefail
if ! command -v wine >/dev/null; then
  echo "wine is not installed: the Windows tests cannot run here"; exit 77
fi
case ${1:-start} in
  start)
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 || true
    fi
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    # Start afresh, so the session's desktop uses the null driver just set.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1  # detached from the test's output, which CTest waits on
    # The session's services and desktop start with the first program; start them here, detached
    # too, so no test's output pipe stays held open by them.
    wine cmd /c "ping -n 1 127.0.0.1 && reg query HKCU\Software\Wine\Drivers" </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k || true
    ;;
esac
