#!/usr/bin/env bash
# The programs in the Windows zip carry their resources, read back from the files: a PE header
# for Vista or later, the icon in four sizes, a version resource of this version, and a
# well-formed manifest with visual styles, the supported systems and the DPI handling.
# Usage: windows_resources.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
zip="$dist/zelkaro-$version-win32.zip"
[ -f "$zip" ] || skip "no $zip: scripts/package makes it once build-windows/ holds zelkaro.exe and zelkaro-cli.exe"
need_tools unzip xmllint i686-w64-mingw32-objdump i686-w64-mingw32-windres
unzip -q "$zip" -d "$scratch/unzipped"
IFS=. read -r major minor patch <<<"$version"

# The manifest out of windres' rc listing: quoted lines, "" for a quote, \n for a line end.
manifest_of() {
  sed -n '/RT_MANIFEST/,/^END/{s/^ *"\(.*\)"$/\1/p}' "$1" | sed -e 's/""/"/g' -e 's/\\n$//' -e 's/\\t/\t/g'
}

# program, FileDescription
programs=(
  "zelkaro.exe|Zelkaro flash programmer"
  "zelkaro-cli.exe|Zelkaro flash programmer, command line"
)
for row in "${programs[@]}"; do
  IFS='|' read -r program description <<<"$row"
  exe="$scratch/unzipped/$program"
  header=$(i686-w64-mingw32-objdump -p "$exe")
  for field in MajorSubsystemVersion:6 MinorSubsystemVersion:0 MajorOSystemVersion:6 MinorOSystemVersion:0; do
    got=$(awk -v name="${field%%:*}" '$1 == name { print $2 }' <<<"$header")
    [ "$got" = "${field#*:}" ] || fail "$program: ${field%%:*} is \"$got\", not ${field#*:} (Vista)"
  done

  rc="$scratch/$program.rc"
  i686-w64-mingw32-windres -i "$exe" -O rc -o "$rc" || fail "$program: windres cannot read its resources"

  # One icon group, the one the window class loads, with 16, 32, 48 and 256 px (written as 0).
  grep -qF '"ZELKARO" 14 /* RT_GROUP_ICON */' "$rc" || fail "$program has no icon group named ZELKARO"
  sizes=$(sed -n '/RT_GROUP_ICON/,/^END/{s/^ *"\\\([0-7]*\)\\\([0-7]*\)\\.*Element no.*/\1 \2/p}' "$rc" |
    while read -r width height; do echo "$((8#$width))x$((8#$height))"; done | sort -n | tr '\n' ' ')
  [ "$sizes" = "0x0 16x16 32x32 48x48 " ] || fail "$program: the icon's sizes are \"$sizes\", not 16, 32, 48 and 256"

  grep -qE "^ FILEVERSION $major, $minor, $patch, 0$" "$rc" && grep -qE "^ PRODUCTVERSION $major, $minor, $patch, 0$" "$rc" ||
    fail "$program: the version resource's numbers are not $major, $minor, $patch, 0:"$'\n'"$(grep VERSION "$rc")"
  for value in "FileVersion|$version" "ProductVersion|$version" "ProductName|Zelkaro" \
    "FileDescription|$description" "OriginalFilename|$program" "CompanyName|The Zelkaro developers"; do
    grep -qF "VALUE \"${value%%|*}\", \"${value#*|}\"" "$rc" ||
      fail "$program: the version resource lacks ${value%%|*} \"${value#*|}\":"$'\n'"$(grep VALUE "$rc")"
  done

  manifest_of "$rc" >"$scratch/$program.manifest"
  # Windows refuses to start a program whose manifest does not parse.
  xmllint --noout "$scratch/$program.manifest" || fail "$program: its manifest is no well-formed XML"
  # The manifest's namespaces, named for XPath.
  query() {
    xmllint --xpath "$1" - <<<"$(sed -e 's/ xmlns="[^"]*"//g' "$scratch/$program.manifest")" 2>/dev/null || true
  }
  [ "$(query 'string(//dependentAssembly/assemblyIdentity[@name="Microsoft.Windows.Common-Controls"]/@version)')" = 6.0.0.0 ] ||
    fail "$program: its manifest does not ask for common controls 6"
  [ "$(query 'string(/assembly/assemblyIdentity/@version)')" = "$version.0" ] ||
    fail "$program: the manifest's own version is not $version.0"
  [ "$(query 'string(//requestedExecutionLevel/@level)')" = asInvoker ] ||
    fail "$program: its manifest does not run it with the caller's rights (asInvoker)"
  ids=$(query '//supportedOS/@Id' | tr ' ' '\n' | sed -n 's/^Id="\(.*\)"$/\1/p' | sort | tr '\n' ' ')
  # Vista, 7, 8, 8.1 and 10 (11 shares the last).
  expected="{1f676c76-80e1-4239-95bb-83d0f6d0da78} {35138b9a-5d96-4fbd-8e2d-a2440225f93a} {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38} {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a} {e2011457-1546-43c5-a5fe-008deee3d3f0} "
  [ "$ids" = "$expected" ] || fail "$program: the manifest's supported systems are \"$ids\", not \"$expected\""
  # Aware of each monitor's resolution (the window scales itself), so Windows neither stretches
  # it nor scales its text.
  [ "$(query 'string(//windowsSettings/dpiAware)')" = true/pm ] || fail "$program: its manifest does not say dpiAware true/pm"
  [ "$(query 'string(//windowsSettings/dpiAwareness)')" = "PerMonitorV2, PerMonitor" ] ||
    fail "$program: its manifest does not say dpiAwareness PerMonitorV2, PerMonitor"
  [ -z "$(query '//windowsSettings/gdiScaling')" ] || fail "$program: its manifest asks for gdiScaling, which is for unaware programs"
  echo "$program: Vista header, icon 16-256 px, version $version, manifest with common controls 6, supported systems, per-monitor DPI awareness"
done
