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
      wineboot -i >/dev/null 2>&1 || true
    fi
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    wineserver -p 2>/dev/null || true  # one may run already
    ;;
  stop)
    wineserver -k || true
    ;;
esac
