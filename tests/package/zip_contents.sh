#!/usr/bin/env bash
# The Windows zip unpacks to the two programs and a README.txt with Windows line ends that
# names the version.
# Usage: zip_contents.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
zip="$dist/zelkaro-$version-win32.zip"
[ -f "$zip" ] || skip "no $zip: scripts/package makes it once build-windows/ holds zelkaro.exe and zelkaro-cli.exe"
need_tools unzip

unzip -q "$zip" -d "$scratch/unzipped"
got=$(cd "$scratch/unzipped" && find . -mindepth 1 | sed 's|^\./||' | sort)
expected=$(printf '%s\n' README.txt zelkaro-cli.exe zelkaro.exe)
[ "$got" = "$expected" ] || fail "$zip unpacks to"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"

for program in zelkaro.exe zelkaro-cli.exe; do
  [ "$(head -c 2 "$scratch/unzipped/$program")" = MZ ] || fail "$program in $zip is no Windows program"
done

readme="$scratch/unzipped/README.txt"
lines=$(wc -l <"$readme")
crlf=$(grep -c $'\r$' "$readme" || true)
[ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || fail "README.txt: $crlf of $lines lines end in CRLF"
[ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "README.txt does not end with CRLF"
head -n 1 "$readme" | grep -qF "Zelkaro $version" || fail "README.txt does not name version $version in its first line"
grep -qF -- '--port COM3' "$readme" && grep -qF '\\.\COM10' "$readme" ||
  fail "README.txt lacks the command line's port names (--port COM3, \\\\.\\COM10)"
echo "$zip: zelkaro.exe, zelkaro-cli.exe and a CRLF README.txt for $version"
