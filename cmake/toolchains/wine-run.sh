#!/usr/bin/env bash
# Runs one Windows executable of the build under Wine: ctest and GoogleTest's
# test discovery call it as the cross-compiling emulator.
#
# The Wine prefix is the caller's: scripts/test-windows.sh makes a temporary
# one per run. Without WINEPREFIX nothing runs, so a test never touches the
# user's own ~/.wine.
set -euo pipefail
if [[ -z "${WINEPREFIX:-}" ]]; then
  echo "wine-run: WINEPREFIX is not set; run the Windows tests with scripts/test-windows.sh" >&2
  exit 125
fi
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "${SV_WINE:-/usr/lib/wine/wine64}" "$@"
