#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# Usage: scripts/test.sh [preset]   (default: asan; also debug, tsan, release)
set -euo pipefail
cd "$(dirname "$0")/.."
PRESET="${1:-asan}"

bash scripts/setup.sh test
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET"

# Third-party libraries (ALSA, GLib, fontconfig) keep process-lifetime caches
# that LeakSanitizer would report; their frames are listed in the file.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=1"

ctest --preset "$PRESET" -j "$(nproc)" --no-tests=error

# The fuzz targets, about 20 s each from their committed seeds (CI's preset
# only; SORRELVOX_FUZZ_SECONDS=0 skips them, a larger value runs longer).
FUZZ_SECONDS="${SORRELVOX_FUZZ_SECONDS:-20}"
if [ "$PRESET" = asan ] && [ "$FUZZ_SECONDS" != 0 ]; then
  bash scripts/fuzz.sh "$FUZZ_SECONDS"
fi

# The Windows program and its tests under Wine, where the cross toolchain is
# installed (scripts/setup.sh installs it). The libraries it needs are built
# once and cached outside the tree.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && [[ -x /usr/lib/wine/wine64 ]]; then
  bash scripts/build-windows.sh
  bash scripts/test-windows.sh
else
  echo "[test] mingw-w64 or Wine missing: the Windows build and its tests were skipped"
fi
