#!/usr/bin/env bash
# Takes screenshots of every settings page and every first-run wizard step,
# in Russian and English, on a private Xvfb with a window manager, served by
# a real core (tests/support/ui/sv_ui_settings_core) on the real pipe.
# Writes docs/screenshots/settings-<lang>-<n>.png (the seven sections),
# and wizard-<lang>-<n>.png (the seven steps).
#
# Usage: scripts/settings-screenshots.sh [build-dir]   (default: build/asan, built)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath "${1:-$ROOT/build/asan}")"
OUT="$ROOT/docs/screenshots"
APP="$BUILD/sorrelvox"
CORE="$BUILD/tests/support/ui/sv_ui_settings_core"
for tool in Xvfb openbox import xwininfo xdotool xsetroot; do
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
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" GSETTINGS_BACKEND=memory
export ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1
xsetroot -solid '#5d6d7e'
openbox --sm-disable 2>/dev/null &
PIDS+=($!)
sleep 1

window_of() {
  for _ in $(seq 100); do
    local id
    id="$(xwininfo -root -tree | grep -E "$1" | head -1 | awk '{print $1}')"
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshots: no window matching $1" >&2
  return 1
}

# size_of <window id>: "width height" of the client area.
size_of() {
  xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}'
}

# shot <window id> <file>: the window with openbox's title bar.
shot() {
  local info x y w h
  info="$(xwininfo -id "$1")"
  x="$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")"
  y="$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")"
  w="$(awk '/Width:/ {print $2}' <<<"$info")"
  h="$(awk '/Height:/ {print $2}' <<<"$info")"
  import -window root -crop "$((w + 2))x$((h + 22))+$((x - 1))+$((y - 21))" +repage "$OUT/$2.png"
}

session() {
  local language="$1" data="$WORK/data-$1"
  mkfifo "$WORK/in-$1"
  "$CORE" "$data" "$WORK/run/pipe-$1" "$language" <"$WORK/in-$1" >"$WORK/core-$1.log" 2>&1 &
  PIDS+=($!)
  exec 4>"$WORK/in-$1"
  for _ in $(seq 100); do grep -q READY "$WORK/core-$1.log" && break; sleep 0.1; done
  "$APP" --ui "$WORK/run/pipe-$1" - >"$WORK/ui-$1.log" 2>&1 &
  UI_PID=$!
  PIDS+=($UI_PID)

  # The wizard opens by itself: wizard_done is not set in a fresh folder.
  local wizard
  wizard="$(window_of '"(Sorrelvox setup|Настройка Sorrelvox)')"
  sleep 1.5
  for step in 1 2 3 4 5 6 7; do
    shot "$wizard" "wizard-$language-$step"
    [[ $step -lt 7 ]] || break
    # Next is the footer's rightmost button, 16 px from the window's
    # bottom-right corner: aim from the window's real size.
    read -r ww wh < <(size_of "$wizard")
    xdotool mousemove --window "$wizard" $((ww - 16 - 20)) $((wh - 16 - 12)) click 1
    sleep 0.7
  done
  sleep 0.5

  echo 'PUSH {"type":"open_window","window":"settings"}' >&4
  local settings
  settings="$(window_of '"(Settings|Настройки) ')"
  sleep 1.5
  for page in 1 2 3 4 5 6 7; do
    xdotool mousemove --window "$settings" 40 $((20 + (page - 1) * 23)) click 1
    sleep 0.7
    shot "$settings" "settings-$language-$page"
  done

  exec 4>&-
  kill "$UI_PID" 2>/dev/null || true
  wait "$UI_PID" 2>/dev/null || true
}

session ru
session en
echo "screenshots: written to $OUT"
