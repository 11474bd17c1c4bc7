#!/usr/bin/env bash
# Builds the program and starts it on your desktop (tray icon, hotkeys, the
# interface; the first-run wizard on the first start). Arguments are passed
# on to the program.
#
#   scripts/run.sh          start Sorrelvox in this desktop session
#   scripts/run.sh --demo   start it on a private, invisible desktop of its
#                           own (Xvfb, a tray, a window manager, a temporary
#                           home), take a screenshot, and stop again
set -euo pipefail
cd "$(dirname "$0")/.."

DEMO=0
if [ "${1:-}" = "--demo" ]; then
  DEMO=1
  shift
fi

if [ "$DEMO" -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "No desktop session here (DISPLAY is not set): run 'scripts/run.sh --demo' to see Sorrelvox on a private desktop."
  exit 1
fi

bash scripts/setup.sh run
if [ "$DEMO" -eq 1 ]; then bash scripts/setup.sh test; fi
cmake --preset app >/dev/null
cmake --build --preset app --target sorrelvox

if [ "$DEMO" -eq 0 ]; then
  if [ "${XDG_SESSION_TYPE:-}" = "wayland" ]; then
    echo "This is a Wayland session: Sorrelvox's hotkeys and paste reach only X11 windows here. Sign in to an X11 (Xorg) session for the full program."
  fi
  exec ./build/app/sorrelvox "$@"
fi

# The demonstration: nothing of it touches your real configuration, keyring
# or history.
WORK="$(mktemp -d /tmp/sorrelvox-demo.XXXXXX)"
mkdir -p "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start (see $WORK/xvfb.log)"; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
export XDG_RUNTIME_DIR="$WORK/run" XDG_SESSION_TYPE=x11 GSETTINGS_BACKEND=memory
eval "$(dbus-launch --sh-syntax)"
PIDS+=("$DBUS_SESSION_BUS_PID")

openbox >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
trayer --edge top --align right --widthtype request --height 32 --transparent true \
  --alpha 0 --tint 0x2b2b2b --SetDockType true >"$WORK/trayer.log" 2>&1 &
PIDS+=($!)

# The core reads "q" on its standard input to end.
mkfifo "$WORK/console"
./build/app/sorrelvox "$@" <"$WORK/console" >"$WORK/console.log" 2>&1 &
CORE=$!
PIDS+=("$CORE")
exec 4>"$WORK/console"
for _ in $(seq 1 100); do
  grep -q "ядро запущено" "$WORK/console.log" 2>/dev/null && break
  sleep 0.1
done
cat "$WORK/console.log"
import -window root "$WORK/screenshot.png"
echo "Screenshot of the demo desktop: $WORK/screenshot.png"
echo "The program's log: $XDG_DATA_HOME/Sorrelvox/logs/core.log"
echo q >&4
wait "$CORE" || true
