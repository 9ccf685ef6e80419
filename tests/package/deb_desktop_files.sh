#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo as they ship pass their validators, and the menu
# icon is the 48x48 picture it claims to be.
# Usage: deb_desktop_files.sh DIST_DIR VERSION HAS_WINDOW
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2 has_window=$3
[ "$has_window" = 1 ] || skip "this build has no window (ZELKARO_BUILD_UI is off)"
need_tools dpkg-deb desktop-file-validate appstream-util update-mime-database gio
deb=$(find_deb "$dist" "$version")
root=$(extract_deb "$deb")
share="$root/usr/share"

# Its hints count too: a menu may file the entry under "Other" for one.
desktop-file-validate "$share/applications/io.github.zelkaro.Zelkaro.desktop" >"$scratch/validate.out" 2>&1 ||
  fail "desktop-file-validate rejects the desktop entry: $(cat "$scratch/validate.out")"
[ ! -s "$scratch/validate.out" ] || fail "desktop-file-validate complains: $(cat "$scratch/validate.out")"
appstream-util validate-relax --nonet "$share/metainfo/io.github.zelkaro.Zelkaro.metainfo.xml" ||
  fail "appstream-util rejects the metainfo"

# The entry's Icon= and Exec= must name what the package installs.
icon=$(sed -n 's/^Icon=//p' "$share/applications/io.github.zelkaro.Zelkaro.desktop")
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$share/applications/io.github.zelkaro.Zelkaro.desktop")
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
[ -x "$root/usr/bin/$program" ] || fail "the entry starts $program, which the package does not install"

# "Open with": %f hands the window one file, and every type in MimeType is one the system's
# database together with the package's own definitions knows, by which a HEX file is found.
entry="$share/applications/io.github.zelkaro.Zelkaro.desktop"
grep -qx 'Exec=zelkaro %f' "$entry" || fail "the entry does not hand the window the file it opens: $(grep '^Exec=' "$entry")"
types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
[ -n "$types" ] || fail "the entry names no MimeType"
mkdir -p "$scratch/data/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$share"/mime/packages/*.xml "$scratch/data/mime/packages/"
update-mime-database "$scratch/data/mime" >/dev/null 2>&1 || fail "update-mime-database rejects the package's MIME definitions"
for type in $types; do
  grep -qx "$type" "$scratch/data/mime/types" || fail "MimeType names $type, which no MIME definition knows"
done
found=$(XDG_DATA_DIRS="$scratch/data" XDG_DATA_HOME="$scratch/nothing" \
  gio info -a standard::content-type "$(dirname "$0")/data/blink.hex" | sed -n 's/^ *standard::content-type: //p')
[[ " $types " == *" $found "* ]] || fail "blink.hex is $found, which the entry does not open"

png="$share/icons/hicolor/48x48/apps/$icon.png"
# A PNG's width and height are the big-endian words at bytes 16 and 20.
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$icon.png is not a PNG"
size=$(od -An -j16 -N8 -tu1 "$png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 "x" $5*16777216 + $6*65536 + $7*256 + $8 }')
[ "$size" = 48x48 ] || fail "$icon.png is $size, not 48x48"
echo "desktop entry, metainfo and icons of $deb are valid"
