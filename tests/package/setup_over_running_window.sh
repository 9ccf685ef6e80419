#!/usr/bin/env bash
# An update cannot replace zelkaro.exe while its window is open: the silent installer fails with
# ERROR_SHARING_VIOLATION (32) and leaves the installed programs as they were, instead of
# keeping the old files and reporting success; so does the uninstaller, rather than leave half
# an installation behind. Once the window is closed the update goes through.
# Usage: setup_over_running_window.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
setup="$dist/zelkaro-$version-setup.exe"
[ -f "$setup" ] || skip "no $setup: scripts/package makes it once build-windows/ holds zelkaro.exe and zelkaro-cli.exe"
need_tools wine wineboot wineserver winepath xdotool

unset WAYLAND_DISPLAY
start_private_display  # before the prefix: wine's desktop takes the display it boots on
make_wine_prefix
timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the first install failed"
dir=$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelkaro' InstallLocation)
window=$(winepath -u "$dir\\zelkaro.exe")
[ -f "$window" ] || fail "no zelkaro.exe in \"$dir\" after the first install"
# Marks the installed copy, so that a replaced one shows.
printf 'x' >>"$window"
before=$(md5sum <"$window")

wine "$window" >"$scratch/window.log" 2>&1 &
pid=$!
timeout 30 xdotool search --sync --onlyvisible --name '^Zelkaro$' >/dev/null || fail "the installed window did not open"
status=0
timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || status=$?
[ "$status" = 32 ] || fail "the update over the open window ended with $status, not 32 (the file is in use)"
[ "$(md5sum <"$window")" = "$before" ] || fail "the failed update changed zelkaro.exe"
# The same for the uninstaller, run in place (_?=) so that its exit code is its own.
status=0
timeout 120 wine "$dir\uninstall.exe" /S "_?=$dir" </dev/null >/dev/null 2>&1 || status=$?
[ "$status" = 32 ] || fail "the uninstall with the window open ended with $status, not 32"
[ -f "$window" ] && [ -f "$(winepath -u "$dir\zelkaro-cli.exe")" ] &&
  reg_key_exists 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelkaro' ||
  fail "the failed uninstall removed part of Zelkaro"

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
wine taskkill /f /im zelkaro.exe >/dev/null 2>&1 || true
for _ in $(seq 50); do wine tasklist 2>/dev/null | grep -qi zelkaro.exe || break; sleep 0.2; done
timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the update with the window closed failed"
[ "$(md5sum <"$window")" != "$before" ] || fail "the update with the window closed left the old zelkaro.exe"
echo "an update or an uninstall with the window open fails with 32 and changes nothing; with the window closed the update goes through"
