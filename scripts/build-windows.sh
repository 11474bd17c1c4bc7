#!/usr/bin/env bash
# Builds the Windows program with the mingw-w64 cross compiler: the
# third-party libraries first (scripts/win-deps.sh, cached outside the tree),
# then build/win64/sorrelvox.exe and the Windows test executables. Checks
# that the program is a 64-bit PE that imports system DLLs only.
# Usage: scripts/build-windows.sh          (then scripts/test-windows.sh)
# Environment: SV_WIN_JOBS parallel jobs (default: the number of cores, at most 6).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
JOBS="${SV_WIN_JOBS:-$(( $(nproc) > 6 ? 6 : $(nproc) ))}"

SORRELVOX_WIN64_DEPS="$(SV_WIN_DEPS_JOBS="$JOBS" bash scripts/win-deps.sh | tail -n 1)"
export SORRELVOX_WIN64_DEPS
# Find modules cache paths into the prefix: a new prefix needs a fresh cache.
MARK=build/win64/win64-deps.txt
if [[ -f build/win64/CMakeCache.txt && "$(cat "$MARK" 2>/dev/null)" != "$SORRELVOX_WIN64_DEPS" ]]; then
  rm -rf build/win64/CMakeCache.txt build/win64/CMakeFiles
fi
cmake --preset win64 -DSORRELVOX_WIN64_DEPS="$SORRELVOX_WIN64_DEPS" >/dev/null
echo "$SORRELVOX_WIN64_DEPS" >"$MARK"
cmake --build --preset win64 -j "$JOBS"

EXE=build/win64/sorrelvox.exe
file "$EXE" | grep -q 'PE32+ executable' || { echo "build-windows: $EXE is not a PE32+ executable" >&2; exit 1; }
# Only DLLs every Windows has: no mingw runtime (libstdc++, libgcc,
# libwinpthread) and no third-party DLL may be needed beside the program.
imports="$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^[[:space:]]*DLL Name: //p')"
foreign="$(grep -viE '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|uxtheme|dwmapi|winmm|winhttp|crypt32|ws2_32|rpcrt4|shlwapi|version|winspool\.drv|oleacc|msvcrt|imm32|uiautomationcore|wtsapi32|powrprof|setupapi|cfgmgr32|bcrypt|secur32|avrt|mmdevapi|ksuser)\.dll$|^winspool\.drv$' <<<"$imports" || true)"
if [[ -n "$foreign" ]]; then
  echo "build-windows: $EXE imports DLLs that are not the system's:" >&2
  echo "$foreign" >&2
  exit 1
fi
echo "build-windows: $EXE ($(file -b "$EXE" | cut -d, -f1)); imports: $(tr '\n' ' ' <<<"$imports")"
