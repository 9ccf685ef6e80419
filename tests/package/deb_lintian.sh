#!/usr/bin/env bash
# Lintian finds no error and no warning in the .deb; the package's overrides explain the rest.
# Informational tags are shown but do not fail the test.
# Usage: deb_lintian.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
need_tools lintian
deb=$(find_deb "$dist" "$version")
status=0
lintian --fail-on error,warning --display-info --show-overrides "$deb" >"$scratch/lintian.out" 2>&1 || status=$?
# As root lintian also says that it would rather not be; the tags are the same.
grep -v '^running with root privileges' "$scratch/lintian.out" || true
[ "$status" -eq 0 ] || fail "lintian rejects $deb (exit $status)"
echo "lintian: no errors or warnings in $deb"
