#!/usr/bin/env bash
# The CPU that zelkaro-cli station --on-plug takes while it waits for a board: its user and
# system time from /proc over a span with nothing plugged in, as a share of one core.
# Usage: bench/station_idle_cpu.sh BUILD_DIR [SECONDS]   (default 60)
set -euo pipefail
build=$(cd "$1" && pwd)
span=${2:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/zelkaro-idle.XXXXXX")
station=
cleanup() {
  [ -n "$station" ] && kill "$station" 2>/dev/null && wait "$station" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
head -c 64 /dev/urandom >"$work/image.bin"
mkfifo "$work/keys"
# Its input held open and empty: the end of the input does not end it, q would.
ZELKARO_PORT= "$build/zelkaro-cli" station "$work/image.bin" --on-plug --quiet <"$work/keys" &
station=$!
exec 3>"$work/keys"
sleep 1  # past its start
ticks() { awk '{ print $14 + $15 }' "/proc/$station/stat"; }
before=$(ticks)
sleep "$span"
after=$(ticks)
hz=$(getconf CLK_TCK)
echo "station --on-plug, idle for $span s: $(((after - before) * 1000 / hz)) ms of CPU," \
  "$(awk -v t=$((after - before)) -v hz="$hz" -v s="$span" 'BEGIN { printf "%.2f", 100 * t / hz / s }') % of a core"
echo q >&3
wait "$station"
station=
