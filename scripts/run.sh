#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it. Arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target sorrelvox
exec ./build/release/sorrelvox "$@"
