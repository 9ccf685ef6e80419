#!/usr/bin/env bash
# The package, its changelog and its metainfo's newest release all name the project's version,
# so a new version cannot ship with last release's notes.
# Usage: deb_names_its_version.sh DIST_DIR VERSION HAS_WINDOW
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2 has_window=$3
need_tools dpkg-deb
deb=$(find_deb "$dist" "$version")
root=$(extract_deb "$deb")

field=$(dpkg-deb -f "$deb" Version)
[ "$field" = "$version" ] || fail "the package's Version is \"$field\", the project's $version"

entry=$(zcat "$root/usr/share/doc/zelkaro/changelog.gz" | head -n 1)
[[ "$entry" == "zelkaro ($version) "* ]] ||
  fail "packaging/doc/changelog: its newest entry is \"$entry\"; add one for $version"

if [ "$has_window" = 1 ]; then
  metainfo="$root/usr/share/metainfo/io.github.zelkaro.Zelkaro.metainfo.xml"
  release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d '"' -f 2)
  [ "$release" = "$version" ] ||
    fail "packaging/desktop/io.github.zelkaro.Zelkaro.metainfo.xml.in: its newest release is \"$release\"; add one for $version"
fi
echo "package, changelog and metainfo name $version"
