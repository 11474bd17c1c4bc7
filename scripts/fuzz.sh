#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each one from
# its committed seeds in fuzz/corpus/<name>/. Inputs found on the way go to
# a scratch folder, so the committed seeds stay small; a crash leaves its
# input in build/fuzz/artifacts/ and fails the script.
# Usage: scripts/fuzz.sh [seconds per target] [target ...]
#   scripts/fuzz.sh                 every target for 20 s (what CI runs)
#   scripts/fuzz.sh 3600 config     one target for an hour
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-20}"
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

BIN=build/fuzz/fuzz
if [ "$#" -gt 0 ]; then
  TARGETS=("$@")
else
  mapfile -t TARGETS < <(grep -v '^$' "$BIN/targets.txt")
fi

ARTIFACTS=build/fuzz/artifacts
mkdir -p "$ARTIFACTS"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${TARGETS[@]}"; do
  mkdir -p "$WORK/$target" "fuzz/corpus/$target"
  echo "fuzz_$target: ${SECONDS_EACH}s"
  if ! "$BIN/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$target-" \
      "$WORK/$target" "fuzz/corpus/$target" > "$WORK/$target.log" 2>&1; then
    tail -n 60 "$WORK/$target.log"
    echo "fuzz_$target failed; the input is in $ARTIFACTS/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$WORK/$target.log" || true
done
