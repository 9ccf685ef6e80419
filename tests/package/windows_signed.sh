#!/usr/bin/env bash
# scripts/package signs the Windows files when a certificate and key are named: with a throwaway
# certificate made here, the zip's programs, the setup, and what the setup installs (the programs
# and the uninstaller, which the setup packs signed) each carry a signature that osslsigncode
# verifies against that certificate. Unsigned files fail the same check; half a signing setup (a
# certificate without its key) and a time-stamp server that does not answer give no files,
# rather than unsigned or untimestamped ones.
# Usage: windows_signed.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
version=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
windows_dir=${ZELKARO_WINDOWS_BUILD_DIR:-$root/build-windows}
[ -f "$windows_dir/zelkaro.exe" ] && [ -f "$windows_dir/zelkaro-cli.exe" ] ||
  skip "no Windows programs in $windows_dir to sign: build the windows preset first"
need_tools openssl osslsigncode makensis unzip wine wineboot wineserver winepath rsvg-convert convert
export ZELKARO_WINDOWS_BUILD_DIR="$windows_dir"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zelkaro test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>"$scratch/openssl.log" ||
  fail "openssl made no certificate: $(cat "$scratch/openssl.log")"

# verified FILE: whether FILE's signature verifies against the throwaway certificate.
verified() {
  osslsigncode verify -in "$1" -CAfile "$scratch/cert.pem" >"$scratch/verify.log" 2>&1 &&
    grep -q "Subject: /CN=Zelkaro test signer" "$scratch/verify.log"
}

# Unsigned, the check fails: it is no check otherwise.
ZELKARO_DIST_DIR="$scratch/unsigned" "$root/scripts/package" setup >"$scratch/package.log" 2>&1 ||
  fail "scripts/package setup failed: $(cat "$scratch/package.log")"
! verified "$scratch/unsigned/zelkaro-$version-setup.exe" || fail "an unsigned setup verifies"

# Settings that must give no files rather than unsigned or untimestamped ones:
# environment | what scripts/package says
refusals=(
  "ZELKARO_SIGN_CERT=$scratch/cert.pem|ZELKARO_SIGN_CERT and ZELKARO_SIGN_KEY go together"
  "ZELKARO_SIGN_KEY=$scratch/key.pem|ZELKARO_SIGN_CERT and ZELKARO_SIGN_KEY go together"
  # Nothing listens on the discard port here: the time-stamp server does not answer.
  "ZELKARO_SIGN_CERT=$scratch/cert.pem ZELKARO_SIGN_KEY=$scratch/key.pem ZELKARO_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/|could not sign zelkaro.exe"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r settings said <<<"$row"
  rm -rf "$scratch/refused"
  # shellcheck disable=SC2086 # the settings are words
  if env $settings ZELKARO_DIST_DIR="$scratch/refused" "$root/scripts/package" zip >"$scratch/package.log" 2>&1; then
    fail "with $settings scripts/package made a zip"
  fi
  grep -qF "$said" "$scratch/package.log" || fail "with $settings scripts/package said: $(cat "$scratch/package.log")"
  [ -z "$(ls -A "$scratch/refused" 2>/dev/null)" ] || fail "with $settings scripts/package left $(ls "$scratch/refused")"
done

export ZELKARO_SIGN_CERT="$scratch/cert.pem" ZELKARO_SIGN_KEY="$scratch/key.pem" ZELKARO_DIST_DIR="$scratch/dist"
for what in zip setup; do
  "$root/scripts/package" "$what" >"$scratch/package.log" 2>&1 ||
    fail "scripts/package $what with a certificate failed: $(cat "$scratch/package.log")"
done
unset ZELKARO_SIGN_CERT ZELKARO_SIGN_KEY
setup="$scratch/dist/zelkaro-$version-setup.exe"
verified "$setup" || fail "the setup's signature does not verify: $(cat "$scratch/verify.log")"
mkdir "$scratch/zip"
unzip -q "$scratch/dist/zelkaro-$version-win32.zip" -d "$scratch/zip"
for program in zelkaro.exe zelkaro-cli.exe; do
  verified "$scratch/zip/$program" || fail "the zip's $program does not verify: $(cat "$scratch/verify.log")"
done

unset DISPLAY WAYLAND_DISPLAY
make_wine_prefix
timeout 120 wine "$setup" /S </dev/null >"$scratch/setup.log" 2>&1 || fail "the signed setup did not install: $(cat "$scratch/setup.log")"
dir=$(reg_value 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelkaro' InstallLocation)
for program in zelkaro.exe zelkaro-cli.exe uninstall.exe; do
  installed=$(winepath -u "$dir\\$program")
  [ -f "$installed" ] || fail "the signed setup installed no $program"
  verified "$installed" || fail "the installed $program does not verify: $(cat "$scratch/verify.log")"
done
said=$(timeout 60 wine "$(winepath -u "$dir\\zelkaro-cli.exe")" --version </dev/null 2>/dev/null | tr -d '\r')
[ "$said" = "zelkaro-cli $version" ] || fail "the signed zelkaro-cli.exe says \"$said\""
echo "the zip's programs, the setup, and the programs and the uninstaller it installs verify against the signing certificate; unsigned ones do not"
