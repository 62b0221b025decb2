#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zantrel. Without ZANTREL_PORTS it talks to a
# simulated unit (ZANTREL_SIMULATE=1 unless set otherwise). On a machine without a display
# it runs on a virtual display for ZANTREL_HEADLESS_SECONDS (default 12), writes a
# screenshot of the window and names the file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
# The same build tree as the tests; only the programs are built here.
cmake -S "$root" -B build -G Ninja >/dev/null
cmake --build build --parallel "$(nproc)" --target Zantrel zantrel-probe zantrel-unit-player

if [ -z "${ZANTREL_PORTS:-}" ]; then
  export ZANTREL_SIMULATE="${ZANTREL_SIMULATE:-1}"
fi

if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/Zantrel "$@"
fi

# No display: a virtual one, a screenshot, then the program is closed again.
seconds="${ZANTREL_HEADLESS_SECONDS:-12}"
shot="${ZANTREL_SCREENSHOT:-$root/build/zantrel-screenshot.png}"
source "$root/scripts/virtual-display.sh"
start_virtual_display
trap 'kill "$xvfb" 2>/dev/null || true' EXIT

build/bin/Zantrel "$@" &
app=$!
sleep "$(( seconds / 2 ))"
if ! kill -0 "$app" 2>/dev/null; then
  wait "$app" || true
  echo "run: Zantrel ended early" >&2
  exit 1
fi
window="$(xdotool search --name 'Corvane Pelomar II' 2>/dev/null | head -n1 || true)"
if [ -n "$window" ]; then
  import -window "$window" "$shot"
else
  import -window root "$shot"
fi
echo "Zantrel is running on the virtual display $DISPLAY; screenshot of its window: $shot"
sleep "$(( seconds - seconds / 2 ))"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
