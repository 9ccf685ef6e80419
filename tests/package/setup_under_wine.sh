#!/usr/bin/env bash
# The Windows installer under wine, silently, for one user and for all: the programs land where
# the Start-menu shortcut points and zelkaro-cli.exe runs from there, Apps and Features lists it,
# "Open with" offers it for .hex and .ihx, PATH gains the folder only when asked and when it can
# be rewritten whole; the uninstaller then
# takes away exactly that and leaves files it did not put there.
# Usage: setup_under_wine.sh DIST_DIR VERSION
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2
setup="$dist/zelkaro-$version-setup.exe"
[ -f "$setup" ] || skip "no $setup: scripts/package makes it once build-windows/ holds zelkaro.exe and zelkaro-cli.exe"
need_tools wine wineboot wineserver winepath od

unset DISPLAY WAYLAND_DISPLAY
make_wine_prefix

# The target of a .lnk: LinkInfo's local base path (the Shell Link format, MS-SHLLINK 2.3).
lnk_target() {
  local file=$1 flags offset info base
  u32() { od -An -tu4 -j "$1" -N4 "$file" | tr -d ' '; }
  u16() { od -An -tu2 -j "$1" -N2 "$file" | tr -d ' '; }
  flags=$(u32 20)
  offset=76
  ((flags & 1)) && offset=$((offset + 2 + $(u16 76)))  # HasLinkTargetIDList
  ((flags & 2)) || return 1                            # HasLinkInfo
  info=$offset
  base=$((info + $(u32 $((info + 16)))))
  tail -c +$((base + 1)) "$file" | tr '\0' '\n' | head -n 1
}

# default_value KEY: the key's default value, or nothing (wine's reg says "(value not set)").
default_value() {
  wine reg query "$1" /ve 2>/dev/null | tr -d '\r' |
    awk '$2 ~ /^REG_/ { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); if ($0 != "(value not set)") print; exit }'
}

long_path="C:\\Tools"
while [ ${#long_path} -lt 1100 ]; do long_path+=";C:\\Program Files\\Some Tool ${#long_path}\\bin"; done

# name | setup options | PATH key | PATH before ("-": as the prefix has it, "none": no Path value) |
# is the folder added? |
# installs (a second one updates the first: same folder, PATH entry once)
rows=(
  "one user|||C:\\Tools;%USERPROFILE%\\bin|yes|1"
  "one user without PATH|/NoPath||C:\\Tools;%USERPROFILE%\\bin|no|1"
  "one user with no Path value before|||none|yes|1"
  "one user, PATH too long to rewrite|||$long_path|no|1"
  "one user, PATH ending in a separator, installed twice|||C:\\Tools;|yes|2"
  "all users|/AllUsers|system|-|yes|1"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name options where path_before added installs <<<"$row"
  if [ "$where" = system ]; then
    root=HKLM env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
  else
    root=HKCU env_key='HKCU\Environment'
  fi
  uninstall_key="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelkaro"
  no_path_before=""
  if [ "$path_before" = - ]; then
    path_before=$(reg_value "$env_key" Path)
  elif [ "$path_before" = none ]; then
    wine reg delete "$env_key" /v Path /f >/dev/null 2>&1
    no_path_before=yes path_before=""
  else
    wine reg add "$env_key" /v Path /t REG_EXPAND_SZ /d "$path_before" /f >/dev/null || fail "$name: cannot set PATH"
  fi

  # Another program's .ihx type, which the install and the uninstall leave as it is.
  classes="$root\\Software\\Classes"
  wine reg add "$classes\\.ihx" /ve /d Editor.ihx /f >/dev/null || fail "$name: cannot set the .ihx type"

  for _ in $(seq "$installs"); do
    # shellcheck disable=SC2086 # the options are words
    timeout 120 wine "$setup" /S $options </dev/null >"$scratch/setup.log" 2>&1 ||
      fail "$name: setup.exe /S $options failed: $(cat "$scratch/setup.log")"
    wineserver -w
  done

  reg_key_exists "$uninstall_key" || fail "$name: no uninstall key $uninstall_key"
  for value in "DisplayName|Zelkaro" "DisplayVersion|$version" "Publisher|The Zelkaro developers"; do
    [ "$(reg_value "$uninstall_key" "${value%%|*}")" = "${value#*|}" ] ||
      fail "$name: ${value%%|*} is \"$(reg_value "$uninstall_key" "${value%%|*}")\", not \"${value#*|}\""
  done
  dir=$(reg_value "$uninstall_key" InstallLocation)
  case "$where:$dir" in
    system:'C:\Program Files\Zelkaro' | :'C:\users\'*'\AppData\Local\Programs\Zelkaro') ;;
    *) fail "$name: installed into \"$dir\"" ;;
  esac
  unix_dir=$(winepath -u "$dir" 2>/dev/null)
  [ "$(reg_value "$uninstall_key" DisplayIcon)" = "$dir\\zelkaro.exe,0" ] || fail "$name: DisplayIcon is not $dir\\zelkaro.exe"
  uninstaller="$dir\\uninstall.exe"
  [ "$where" = system ] && uninstaller_args=' /AllUsers' || uninstaller_args=''
  [ "$(reg_value "$uninstall_key" UninstallString)" = "\"$uninstaller\"$uninstaller_args" ] ||
    fail "$name: UninstallString is \"$(reg_value "$uninstall_key" UninstallString)\""
  size=$(reg_value "$uninstall_key" EstimatedSize)
  installed_kb=$(du -sk "$unix_dir" | cut -f1)
  [ $((size)) -gt 0 ] && [ $((size)) -le $((installed_kb + 64)) ] && [ $((size)) -ge $((installed_kb / 2)) ] ||
    fail "$name: EstimatedSize $size KB, but the folder holds $installed_kb KB"
  got=$(cd "$unix_dir" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
  [ "$got" = "README.txt uninstall.exe zelkaro-cli.exe zelkaro.exe " ] || fail "$name: $dir holds $got"

  [ "$where" = system ] && menu=$(winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs') ||
    menu=$(winepath -u "$(wine cmd /c echo '%APPDATA%' | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs")
  shortcut="$menu/Zelkaro.lnk"
  [ -f "$shortcut" ] || fail "$name: no Start-menu shortcut $shortcut"
  target=$(lnk_target "$shortcut") || fail "$name: the shortcut has no target path"
  [ "$target" = "$dir\\zelkaro.exe" ] || fail "$name: the shortcut points at \"$target\", not $dir\\zelkaro.exe"
  [ -f "$(winepath -u "$target")" ] || fail "$name: the shortcut's target $target is missing"

  # Both programs run from there: the window (its --version opens none) and zelkaro-cli.exe.
  window="$(winepath -u "$target")"
  for run in "$window|zelkaro $version" "$(dirname "$window")/zelkaro-cli.exe|zelkaro-cli $version"; do
    said=$(timeout 60 wine "${run%%|*}" --version </dev/null 2>"$scratch/run.err" | tr -d '\r') ||
      fail "$name: the installed $(basename "${run%%|*}") --version failed: $(cat "$scratch/run.err")"
    [ "$said" = "${run#*|}" ] || fail "$name: the installed $(basename "${run%%|*}") says \"$said\", not \"${run#*|}\""
  done

  path_installed=$(reg_value "$env_key" Path)
  if [ "$added" = no ]; then
    expected_path=$path_before
  elif [ -z "$path_before" ]; then
    expected_path=$dir
  elif [ "${path_before: -1}" = ";" ]; then
    expected_path="$path_before$dir;"
  else
    expected_path="$path_before;$dir"
  fi
  [ "$path_installed" = "$expected_path" ] ||
    fail "$name: PATH after the install is"$'\n'"$path_installed"$'\n'"not"$'\n'"$expected_path"

  # "Open with" offers Zelkaro for .hex and .ihx under the install's own root, and makes it the
  # default of neither.
  open_command="\"$dir\\zelkaro.exe\" -- \"%1\""
  for type in .hex .ihx; do
    reg_key_exists "$classes\\$type\\OpenWithProgids" && wine reg query "$classes\\$type\\OpenWithProgids" /v Zelkaro.FirmwareImage >/dev/null 2>&1 ||
      fail "$name: $type does not list Zelkaro.FirmwareImage among its OpenWithProgids"
    wine reg query "$classes\\Applications\\zelkaro.exe\\SupportedTypes" /v "$type" >/dev/null 2>&1 ||
      fail "$name: zelkaro.exe does not list $type among its SupportedTypes"
  done
  [ "$(default_value "$classes\\.ihx")" = Editor.ihx ] || fail "$name: the install changed .ihx's default to \"$(default_value "$classes\\.ihx")\""
  [ -z "$(default_value "$classes\\.hex")" ] || fail "$name: the install made .hex's default \"$(default_value "$classes\\.hex")\""
  for key in "Zelkaro.FirmwareImage" "Applications\\zelkaro.exe"; do
    [ "$(default_value "$classes\\$key\\shell\\open\\command")" = "$open_command" ] ||
      fail "$name: $key opens with \"$(default_value "$classes\\$key\\shell\\open\\command")\", not $open_command"
  done

  # Something of the user's beside the programs stays, and so does its folder.
  echo "mine" >"$unix_dir/notes.txt"
  timeout 120 wine "$uninstaller" /S $uninstaller_args </dev/null >"$scratch/uninstall.log" 2>&1 ||
    fail "$name: uninstall.exe /S failed: $(cat "$scratch/uninstall.log")"
  wineserver -w  # the uninstaller runs on from a copy of itself in TEMP
  got=$(cd "$unix_dir" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
  [ "$got" = "notes.txt " ] || fail "$name: after the uninstall $dir holds \"$got\", not just notes.txt"
  rm -r "$unix_dir"
  [ ! -e "$shortcut" ] || fail "$name: the uninstaller left the shortcut $shortcut"
  ! reg_key_exists "$uninstall_key" || fail "$name: the uninstaller left $uninstall_key"
  ! reg_key_exists "$classes\\.hex" || fail "$name: the uninstaller left the .hex key it made"
  ! reg_key_exists "$classes\\.ihx\\OpenWithProgids" || fail "$name: the uninstaller left .ihx's OpenWithProgids"
  [ "$(default_value "$classes\\.ihx")" = Editor.ihx ] || fail "$name: the uninstaller took another program's .ihx type"
  ! reg_key_exists "$classes\\Zelkaro.FirmwareImage" || fail "$name: the uninstaller left Zelkaro.FirmwareImage"
  ! reg_key_exists "$classes\\Applications\\zelkaro.exe" || fail "$name: the uninstaller left Applications\\zelkaro.exe"
  wine reg delete "$classes\\.ihx" /f >/dev/null 2>&1
  if [ -n "$no_path_before" ]; then
    ! wine reg query "$env_key" /v Path >/dev/null 2>&1 || fail "$name: the uninstaller left a Path value where there was none"
  fi
  [ "$(reg_value "$env_key" Path)" = "$path_before" ] ||
    fail "$name: PATH after the uninstall is"$'\n'"$(reg_value "$env_key" Path)"$'\n'"not as before:"$'\n'"$path_before"
  echo "$name: installed into $dir, shortcut and uninstall key there, both programs say $version; PATH $([ "$added" = yes ] && echo gained and lost the folder || echo untouched); uninstalled"
done
