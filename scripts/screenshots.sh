#!/usr/bin/env bash
# Takes the interface's screenshots on a private Xvfb with a window manager:
# the status pill in each of its looks and the history window in Russian and
# in English (light, and dark where the toolkit's theme is dark), served by
# the stand-in core on the real pipe. Writes docs/screenshots/*.png.
#
# Usage: scripts/screenshots.sh [build-dir]   (default: build/asan, built)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath "${1:-$ROOT/build/asan}")"
OUT="$ROOT/docs/screenshots"
APP="$BUILD/sorrelvox"
CORE="$BUILD/tests/support/ui/sv_ui_test_core"
for tool in Xvfb openbox import convert xwininfo xsetroot; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done
[[ -x "$APP" && -x "$CORE" ]] || { echo "screenshots: build $APP and $CORE first" >&2; exit 1; }

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$OUT" "$WORK/home" "$WORK/run"
chmod 700 "$WORK/run"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
PIDS+=($!)
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" GSETTINGS_BACKEND=memory
export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1
xsetroot -solid '#5d6d7e'
openbox --sm-disable 2>"$WORK/openbox.log" &
PIDS+=($!)
sleep 1

# wait_for <file> <pattern>: until a line of the stand-in's output matches.
wait_for() {
  for _ in $(seq 100); do grep -q -- "$2" "$1" && return 0; sleep 0.1; done
  echo "screenshots: no '$2' in $1" >&2
  cat "$1" >&2
  return 1
}

# window_of <grep arguments>: the id of the first window whose line matches.
window_of() {
  for _ in $(seq 100); do
    local id
    id="$(xwininfo -root -tree | grep "$@" | head -1 | awk '{print $1}')"
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# session <language> <theme>: one interface on a fresh stand-in core.
session() {
  local language="$1" theme="$2" pipe="$WORK/run/pipe-$1-$2" log="$WORK/core-$1-$2.log"
  mkfifo "$WORK/in-$1-$2"
  "$CORE" "$pipe" 40 "$language" <"$WORK/in-$1-$2" >"$log" 2>&1 &
  PIDS+=($!)
  exec 4>"$WORK/in-$1-$2"
  wait_for "$log" READY
  GTK_THEME="$theme" "$APP" --ui "$pipe" - >"$WORK/ui-$1-$2.log" 2>&1 4>&- &
  UI_PID=$!
  PIDS+=($UI_PID)
  wait_for "$log" '"type":"get_config"'
}

push() { echo "PUSH $1" >&4; }

# The stand-in stops at the end of its input; the interface follows it.
end_session() {
  exec 4>&-
  wait "$UI_PID" || true
}

pill_shot() {
  push "{\"type\":\"state_changed\",\"state\":\"$1\",\"queue_len\":0}"
  window_of -- '210x46+' >/dev/null
  sleep 0.5
  # The pill with a margin of the desktop around it.
  local geometry
  geometry="$(xwininfo -root -tree | grep '210x46+' | head -1 | awk '{print $NF}')"
  local x="${geometry#+}" && x="${x%%+*}"
  local y="${geometry##*+}"
  import -window root -crop "250x86+$((x - 20))+$((y - 20))" +repage "$OUT/plashka-$1.png"
}

history_shot() {
  push '{"type":"open_window","window":"history"}'
  local id
  id="$(window_of -E '"(History|История) ')"
  sleep 1
  # The window with its title bar: openbox's frame is 1 px at the sides
  # and the bottom, and its title bar sits above the client.
  local info x y w h
  info="$(xwininfo -id "$id")"
  x="$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")"
  y="$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")"
  w="$(awk '/Width:/ {print $2}' <<<"$info")"
  h="$(awk '/Height:/ {print $2}' <<<"$info")"
  import -window root -crop "$((w + 2))x$((h + 26))+$((x - 1))+$((y - 24))" +repage "$OUT/$1.png"
}

session ru Adwaita
pill_shot recording
pill_shot transcribing
push '{"type":"state_changed","state":"idle","queue_len":0}'
history_shot history-ru
end_session

session en Adwaita
history_shot history-en
end_session

session en Adwaita:dark
history_shot history-en-dark
end_session

echo "screenshots: written to $OUT"
ls "$OUT"
