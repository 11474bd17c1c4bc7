#!/usr/bin/env bash
# Builds the program without its tests and packs it as a Debian package:
# build/package/sorrelvox_<version>_<arch>.deb, with its runtime
# dependencies found by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
command -v dpkg-shlibdeps >/dev/null || bash scripts/setup.sh test
cmake --preset app >/dev/null
cmake --build --preset app --target sorrelvox
(cd build/app && cpack -G DEB -B "$PWD/../package" >/dev/null)
ls build/package/*.deb
