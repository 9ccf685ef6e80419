#!/usr/bin/env bash
# Signs a Windows program in place (Authenticode, SHA-256) with osslsigncode, from the certificate
# and key the environment names:
#   ZELKARO_SIGN_CERT            the certificate, with its chain (PEM or DER)
#   ZELKARO_SIGN_KEY             its private key (PEM or DER)
#   ZELKARO_SIGN_PASSWORD_FILE   optional: a file holding the key's password
#   ZELKARO_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server. Without one the
#                                signature stops being valid when the certificate expires.
# Usage: sign.sh FILE.exe
set -euo pipefail
file=$1
fail() {
  echo "sign: $*" >&2
  exit 1
}
[ -n "${ZELKARO_SIGN_CERT:-}" ] && [ -n "${ZELKARO_SIGN_KEY:-}" ] ||
  fail "name both the certificate (ZELKARO_SIGN_CERT) and its key (ZELKARO_SIGN_KEY)"
[ -r "$ZELKARO_SIGN_CERT" ] || fail "cannot read the certificate $ZELKARO_SIGN_CERT (ZELKARO_SIGN_CERT)"
[ -r "$ZELKARO_SIGN_KEY" ] || fail "cannot read the key $ZELKARO_SIGN_KEY (ZELKARO_SIGN_KEY)"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing: scripts/install-deps package installs it"

options=(-certs "$ZELKARO_SIGN_CERT" -key "$ZELKARO_SIGN_KEY" -h sha256 -n Zelkaro)
[ -n "${ZELKARO_SIGN_PASSWORD_FILE:-}" ] && options+=(-readpass "$ZELKARO_SIGN_PASSWORD_FILE")
[ -n "${ZELKARO_SIGN_TIMESTAMP_URL:-}" ] && options+=(-ts "$ZELKARO_SIGN_TIMESTAMP_URL")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
osslsigncode sign "${options[@]}" -in "$file" -out "$work/signed.exe" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; fail "osslsigncode could not sign $file"; }
# cp, not mv: the file keeps its own permissions.
cp "$work/signed.exe" "$file"
