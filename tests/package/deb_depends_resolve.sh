#!/usr/bin/env bash
# apt can install the .deb: every package its Depends names (those shlibdeps found and those
# written by hand) resolves against this machine's packages and package lists. A simulation
# (apt-get --simulate): it installs nothing and needs no root.
# Usage: deb_depends_resolve.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
need_tools apt-get dpkg-deb
deb=$(find_deb "$dist" "$version")
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "$deb depends on nothing: shlibdeps did not run"
case $deb in /*) ;; *) deb="$PWD/$deb" ;; esac
if ! out=$(apt-get install --simulate --no-install-recommends "$deb" 2>&1); then
  fail "apt cannot install $deb (Depends: $depends):"$'\n'"$out"
fi
grep -q "^Inst zelkaro " <<<"$out" || fail "apt would not install zelkaro from $deb:"$'\n'"$out"
echo "$deb: apt resolves its Depends ($depends)"
