#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Idempotent: packages already present are skipped, and apt-get update runs
# only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang-format
  # fuzz targets (libFuzzer)
  clang libclang-rt-14-dev
  # libraries
  libsqlite3-dev sqlite3 portaudio19-dev libasound2-dev libsndfile1-dev libflac-dev
  libwxgtk3.2-dev libcurl4-openssl-dev nlohmann-json3-dev libutf8proc-dev
  libfmt-dev uuid-dev libx11-dev libxtst-dev libxi-dev libxfixes-dev libxss-dev
  libsecret-1-dev libatspi2.0-dev libglib2.0-dev libiberty-dev
  libgtk-3-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # test helpers: display, clipboard, audio, secret service, HTTPS stand-in
  xvfb xauth x11-utils x11-xserver-utils xclip xdotool imagemagick
  espeak-ng sox libasound2-plugins alsa-utils
  gnome-keyring dbus dbus-x11 libsecret-tools at-spi2-core
  python3 openssl ca-certificates
)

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
