#!/usr/bin/env bash
# Installs the Debian packages the project needs, in two groups:
#   scripts/setup.sh run    what building and running the program needs
#   scripts/setup.sh test   that, plus the test and benchmark tools and the
#                           desktop stand-ins the tests and the demo start
# (default: test). Idempotent: packages already present are skipped, and
# apt-get update runs only when something is missing.
set -euo pipefail

GROUP="${1:-test}"

RUN_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # libraries
  libsqlite3-dev portaudio19-dev libasound2-dev libsndfile1-dev libflac-dev
  libwxgtk3.2-dev libcurl4-openssl-dev nlohmann-json3-dev libutf8proc-dev
  libfmt-dev uuid-dev libx11-dev libxtst-dev libxi-dev libxfixes-dev libxss-dev
  libxft-dev libsecret-1-dev libatspi2.0-dev libglib2.0-dev libexpat1-dev
  libiberty-dev libgtk-3-dev libxext-dev
  # at run time: the session bus, the key store's tool, the accessibility bus
  dbus libsecret-tools at-spi2-core ca-certificates
)

# Tests, benchmarks, fuzzing, packaging and the desktop stand-ins the tests
# and the demonstration start.
TEST_PACKAGES=(
  clang-format clang libclang-rt-14-dev dpkg-dev
  # the Windows program: mingw-w64 cross compiler, widl, Wine to run the tests,
  # and what building the libraries from Debian's source packages needs
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 libwine-dev tcl patch file
  libgtest-dev libgmock-dev libbenchmark-dev
  # display, tray, window manager, clipboard, audio, secret service, bus
  # doubles, HTTPS stand-in
  xvfb xauth x11-utils x11-xserver-utils xclip xdotool imagemagick trayer openbox
  espeak-ng sox libasound2-plugins alsa-utils sqlite3
  gnome-keyring dbus-x11 python3 python3-dbus python3-gi openssl
)

case "$GROUP" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "[setup] installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
