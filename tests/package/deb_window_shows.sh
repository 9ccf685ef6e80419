#!/usr/bin/env bash
# The window unpacked from the .deb opens on a virtual X server.
# Usage: deb_window_shows.sh DIST_DIR VERSION HAS_WINDOW
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2 has_window=$3
[ "$has_window" = 1 ] || skip "this build has no window (ZELKARO_BUILD_UI is off)"
need_tools dpkg xvfb-run xdotool
deb=$(find_deb "$dist" "$version")
root=$(extract_deb "$deb")

# Runs inside xvfb-run; no real port is probed: both COM names point at nothing.
cat >"$scratch/show.sh" <<'INNER'
set -u
root=$1 scratch=$2
ZELKARO_COM1="$scratch/no-com1" ZELKARO_COM2="$scratch/no-com2" "$root/usr/bin/zelkaro" 2>"$scratch/zelkaro.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelkaro$' | head -n 1)
[ -n "$window" ] || { echo "no window named Zelkaro within 20 s; zelkaro said:" >&2; cat "$scratch/zelkaro.err" >&2; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "zelkaro ended after showing its window" >&2; exit 1; }
echo "window $window: $(xdotool getwindowname "$window")"
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/show.sh" "$root" "$scratch" ||
  fail "the packaged zelkaro did not show its window"
