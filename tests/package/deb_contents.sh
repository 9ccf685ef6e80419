#!/usr/bin/env bash
# The .deb holds exactly the programs and files it should, with the owners and modes Debian
# expects, and its programs are stripped.
# Usage: deb_contents.sh DIST_DIR VERSION HAS_WINDOW HAS_CLI   (the last two 0 or 1)
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2 has_window=$3 has_cli=$4
need_tools dpkg-deb readelf
deb=$(find_deb "$dist" "$version")

want=(
  usr/bin/zelkaro-programmer-sim
  usr/share/man/man1/zelkaro-programmer-sim.1.gz
  usr/share/doc/zelkaro/changelog.gz
  usr/share/doc/zelkaro/copyright
  usr/share/doc/zelkaro/ports.md
  usr/lib/udev/rules.d/60-zelkaro-rx-trigger.rules
)
if [ "$has_window" = 1 ]; then
  want+=(
    usr/bin/zelkaro
    usr/share/man/man1/zelkaro.1.gz
    usr/share/applications/io.github.zelkaro.Zelkaro.desktop
    usr/share/mime/packages/io.github.zelkaro.Zelkaro.xml
    usr/share/metainfo/io.github.zelkaro.Zelkaro.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/io.github.zelkaro.Zelkaro.svg
    usr/share/icons/hicolor/48x48/apps/io.github.zelkaro.Zelkaro.png
  )
fi
if [ "$has_cli" = 1 ]; then
  want+=(usr/bin/zelkaro-cli usr/share/man/man1/zelkaro-cli.1.gz
    usr/share/bash-completion/completions/zelkaro-cli usr/share/zsh/vendor-completions/_zelkaro-cli)
fi

# Lines of dpkg-deb -c: mode owner size date time ./path
listing=$(dpkg-deb -c "$deb")
got=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" | sort)
expected=$(printf '%s\n' "${want[@]}" | sort)
if [ "$got" != "$expected" ]; then
  echo "files in $deb differ from the list (< missing, > not expected):" >&2
  diff <(echo "$expected") <(echo "$got") | grep '^[<>]' >&2
  fail "the package does not hold what it should"
fi

bad=$(awk '
  $2 != "root/root" { print $6 ": owner " $2; next }
  $1 ~ /^d/ && $1 != "drwxr-xr-x" { print $6 ": mode " $1; next }
  $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print $6 ": mode " $1; next }
  $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print $6 ": mode " $1 }
' <<<"$listing")
[ -z "$bad" ] || fail "wrong owner or mode in $deb:"$'\n'"$bad"

root=$(extract_deb "$deb")
for program in "$root"/usr/bin/*; do
  if readelf -S "$program" | grep -q '\.symtab'; then
    fail "${program#"$root"/} still has its symbol table: the package must be built stripped"
  fi
done
echo "$deb: ${#want[@]} files as listed, modes and owners right, programs stripped"
