#!/usr/bin/env bash
# A silent setup over a newer Zelkaro keeps it: exit code 1638, the programs and the uninstall
# key as they were. The same version or an older one is updated. Versions compare by number, not
# by text (1.10.0 is newer than 1.9.0).
# Usage: setup_keeps_a_newer_install.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
setup="$dist/zelkaro-$version-setup.exe"
[ -f "$setup" ] || skip "no $setup: scripts/package makes it once build-windows/ holds zelkaro.exe and zelkaro-cli.exe"
need_tools wine wineboot wineserver winepath md5sum

unset DISPLAY WAYLAND_DISPLAY
make_wine_prefix
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelkaro'

IFS=. read -r major minor patch <<<"$version"
if [ "$patch" -gt 0 ]; then older="$major.$minor.$((patch - 1))"
elif [ "$minor" -gt 0 ]; then older="$major.$((minor - 1)).99"
else older="$((major - 1)).99.99"
fi

timeout 120 wine "$setup" /S </dev/null >"$scratch/setup.log" 2>&1 || fail "the first install failed: $(cat "$scratch/setup.log")"
dir=$(reg_value "$key" InstallLocation)
window=$(winepath -u "$dir\\zelkaro.exe")
[ -f "$window" ] || fail "no zelkaro.exe in \"$dir\" after the first install"

# installed version ("none": no DisplayVersion) | exit code | the newer install kept?
rows=(
  "$major.$minor.$((patch + 1))|1638|yes"
  "$major.$((minor + 10)).0|1638|yes"   # as text it would sort before $version
  "$((major + 1)).0.0|1638|yes"
  "$version|0|no"
  "$older|0|no"
  "none|0|no"
)
for row in "${rows[@]}"; do
  IFS='|' read -r installed want kept <<<"$row"
  if [ "$installed" = none ]; then
    wine reg delete "$key" /v DisplayVersion /f >/dev/null 2>&1 || fail "cannot delete DisplayVersion"
  else
    wine reg add "$key" /v DisplayVersion /d "$installed" /f >/dev/null || fail "cannot set DisplayVersion"
  fi
  printf 'x' >>"$window"  # marks the installed copy, so that a replaced one shows
  before=$(md5sum <"$window")
  status=$(windows_exit_code "$(winepath -w "$setup")" /S)
  [ "$status" = "$want" ] || fail "over $installed: setup /S ended with $status, not $want"
  shown=$(reg_value "$key" DisplayVersion)
  if [ "$kept" = yes ]; then
    [ "$(md5sum <"$window")" = "$before" ] || fail "over $installed: the refused setup replaced zelkaro.exe"
    [ "$shown" = "$installed" ] || fail "over $installed: the refused setup changed DisplayVersion to \"$shown\""
  else
    [ "$(md5sum <"$window")" != "$before" ] || fail "over $installed: the update left the old zelkaro.exe"
    [ "$shown" = "$version" ] || fail "over $installed: after the update DisplayVersion is \"$shown\", not $version"
  fi
  echo "over $installed: exit $status, $([ "$kept" = yes ] && echo "the newer install kept" || echo updated)"
done
