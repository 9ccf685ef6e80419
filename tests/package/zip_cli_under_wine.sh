#!/usr/bin/env bash
# zelkaro-cli.exe unpacked from the Windows zip runs under wine and tells the version.
# Usage: zip_cli_under_wine.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
zip="$dist/zelkaro-$version-win32.zip"
[ -f "$zip" ] || skip "no $zip: scripts/package makes it once build-windows/ holds zelkaro.exe and zelkaro-cli.exe"
need_tools unzip wine wineserver

unzip -q "$zip" zelkaro-cli.exe -d "$scratch/unzipped"
# A prefix of our own, ended and removed with the test; no Mono or Gecko prompts.
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps Windows names to the locale's charset: a machine without a locale must not decide.
export LC_ALL=C.UTF-8
trap 'end_wine; rm -rf "$scratch"' EXIT
got=$(timeout 120 wine "$scratch/unzipped/zelkaro-cli.exe" --version </dev/null 2>"$scratch/wine.err" | tr -d '\r') ||
  fail "wine zelkaro-cli.exe --version failed: $(cat "$scratch/wine.err")"
[ "$got" = "zelkaro-cli $version" ] || fail "zelkaro-cli.exe --version printed \"$got\", not \"zelkaro-cli $version\""
echo "zelkaro-cli.exe from the zip says $version under wine"
