#!/usr/bin/env bash
# The window unpacked from the .deb opens on a virtual X server.
# Usage: deb_window_shows.sh DIST_DIR VERSION HAS_WINDOW
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2 has_window=$3
[ "$has_window" = 1 ] || skip "this build has no window (ZELKARO_BUILD_UI is off)"
need_tools dpkg xdotool
deb=$(find_deb "$dist" "$version")
root=$(extract_deb "$deb")
start_private_display

# No real port is probed: both COM names point at nothing.
ZELKARO_COM1="$scratch/no-com1" ZELKARO_COM2="$scratch/no-com2" "$root/usr/bin/zelkaro" 2>"$scratch/zelkaro.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; end_display; rm -rf "$scratch"' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelkaro$' | head -n 1) || true
[ -n "$window" ] || fail "no window named Zelkaro within 20 s; zelkaro said: $(cat "$scratch/zelkaro.err")"
kill -0 "$pid" 2>/dev/null || fail "zelkaro ended after showing its window"
echo "window $window: $(xdotool getwindowname "$window")"
