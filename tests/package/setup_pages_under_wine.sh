#!/usr/bin/env bash
# The installer's and the uninstaller's welcome pages under wine, on a display of the test's own:
# both show the picture the build drew from the programs' icon (the very bitmap
# make-wizard-bitmap.sh draws, not NSIS's own), and it is on the screen. Over a newer install the
# installer asks first: "No" keeps the newer one (exit code 1638), "Yes" goes on to the pages.
# Usage: setup_pages_under_wine.sh DIST_DIR VERSION
# ZELKARO_SCREENSHOT_DIR=DIR keeps screenshots of the pages and of the question there.
source "$(dirname "$0")/lib.sh"
# A step that fails unchecked says where, instead of ending the test without a word.
set -E
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" failed" >&2' ERR
dist=$1 version=$2
setup="$dist/zelkaro-$version-setup.exe"
[ -f "$setup" ] || skip "no $setup: scripts/package makes it once build-windows/ holds zelkaro.exe and zelkaro-cli.exe"
need_tools wine wineboot wineserver winepath xdotool import convert rsvg-convert cmp
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."

# The picture as the build draws it, and the ground colour it shows most.
bash "$root/packaging/windows/make-wizard-bitmap.sh" "$root/packaging/icons/io.github.zelkaro.Zelkaro.svg" "$scratch/wizard.bmp"
ground=$(sed -n 's/^ground="\(#[0-9a-f]*\)"$/\1/p' "$root/packaging/windows/make-wizard-bitmap.sh")
[ -n "$ground" ] || fail "make-wizard-bitmap.sh names no ground colour"
stock=/usr/share/nsis/Contrib/Graphics/Wizard/win.bmp
[ ! -f "$stock" ] || ! cmp -s "$scratch/wizard.bmp" "$stock" || fail "the drawn picture is NSIS's own"

start_private_display
make_wine_prefix
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelkaro'
program_pid=""
end_program() {
  [ -n "$program_pid" ] || return 0
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}

# find_window NAME: the id of a visible window of that name now, or nothing; wait_window NAME
# waits up to 60 s for one. sed, not head: it reads on, so xdotool gets no SIGPIPE, which
# pipefail would make a failure.
find_window() { { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | sed -n 1p; }
wait_window() { { timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null || true; } | sed -n 1p; }

# How many pixels of the window WINDOW are of the picture's ground colour on the screen.
ground_pixels() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$1") || return 1
  eval "$geometry"  # X, Y, WIDTH, HEIGHT
  import -window root "$scratch/screen.png"
  convert "$scratch/screen.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage -fill black +opaque "$ground" \
    -fill white -opaque "$ground" -format '%[fx:round(mean*w*h)]' info:
}

# expect_picture WHAT WINDOW: the window shows the picture (most of its 164 x 314 pixels are
# ground; the icon takes the rest) within 20 s, and the bitmap the program unpacked for its
# pages is the build's. Only one program's unpacked files may be in TEMP meanwhile.
expect_picture() {
  local what=$1 window=$2 pixels=0 unpacked
  for _ in $(seq 40); do
    pixels=$(ground_pixels "$window") || pixels=0
    [ "$pixels" -ge 30000 ] && break
    sleep 0.5
  done
  [ "$pixels" -ge 30000 ] || fail "$what: the welcome page shows $pixels pixels of the picture's ground $ground, not 30000 or more"
  unpacked=$(find "$WINEPREFIX/drive_c/users" -path '*/ns*.tmp/modern-wizard.bmp' 2>/dev/null | sed -n 1p)
  [ -n "$unpacked" ] || fail "$what: unpacked no modern-wizard.bmp for its pages"
  cmp -s "$unpacked" "$scratch/wizard.bmp" || fail "$what: its pages show another picture than the build's"
  echo "$what: the welcome page shows the build's picture ($pixels pixels of its ground)"
}

wine "$setup" </dev/null >"$scratch/setup.log" 2>&1 &
program_pid=$!
window=$(wait_window "Zelkaro $version Setup")
[ -n "$window" ] || fail "the installer showed no window"
expect_picture "the installer" "$window"
geometry=$(xdotool getwindowgeometry --shell "$window") || fail "the installer's window went before it could be measured"
eval "$geometry"
pages_width=$WIDTH  # the question's box is narrower
import -window root "$scratch/installer.png"
[ -z "${ZELKARO_SCREENSHOT_DIR:-}" ] || cp "$scratch/installer.png" "$ZELKARO_SCREENSHOT_DIR/setup-welcome.png"
end_program
rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/ns*.tmp  # the next check finds the uninstaller's alone

timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
dir=$(reg_value "$key" InstallLocation)
wine "$dir\\uninstall.exe" </dev/null >"$scratch/uninstall.log" 2>&1 &
program_pid=$!
window=$(wait_window "Zelkaro $version Uninstall")
[ -n "$window" ] || fail "the uninstaller showed no window"
expect_picture "the uninstaller" "$window"
[ -z "${ZELKARO_SCREENSHOT_DIR:-}" ] || import -window root "$ZELKARO_SCREENSHOT_DIR/uninstall-welcome.png"
xdotool key --window "$window" Escape 2>/dev/null  # the uninstaller runs on from a copy of itself
end_program
for _ in $(seq 100); do
  [ -z "$(find_window "Zelkaro $version Uninstall")" ] && break
  sleep 0.2
done

# Over a newer install: the question, answered by its keys.
rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/ns*.tmp
wine reg add "$key" /v DisplayVersion /d 99.0.0 /f >/dev/null || fail "cannot set DisplayVersion"
for answer in n y; do
  wine "$setup" </dev/null >"$scratch/setup.log" 2>&1 &
  program_pid=$!
  box=$(wait_window "Zelkaro $version Setup")
  [ -n "$box" ] || fail "over a newer install the installer showed nothing"
  geometry=$(xdotool getwindowgeometry --shell "$box") || fail "the installer's window $box went before it could be measured"
  eval "$geometry"
  [ "$WIDTH" -lt "$pages_width" ] || fail "over a newer install the installer opened its pages (${WIDTH}x$HEIGHT), not the question"
  [ -z "${ZELKARO_SCREENSHOT_DIR:-}" ] || import -window root "$ZELKARO_SCREENSHOT_DIR/setup-newer-question.png"
  if [ "$answer" = n ]; then
    # Again while the box stays: a key sent as it came up may have gone nowhere.
    for _ in $(seq 6); do
      xdotool key --window "$box" n 2>/dev/null
      for _ in $(seq 25); do kill -0 "$program_pid" 2>/dev/null || break 2; sleep 0.2; done
    done
    kill -0 "$program_pid" 2>/dev/null && fail "the installer did not take \"No\" for an answer"
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    [ "$status" = $((1638 & 255)) ] || fail "after \"No\" the installer ended with $status, not 1638 (102 under wine)"
    [ "$(reg_value "$key" DisplayVersion)" = 99.0.0 ] || fail "after \"No\" the newer install was changed"
    echo "over a newer install: the installer asks, and \"No\" keeps it (exit code 1638)"
  else
    window=""
    for _ in $(seq 6); do
      xdotool key --window "$box" y 2>/dev/null
      for _ in $(seq 25); do
        window=$(find_window "Zelkaro $version Setup")
        [ -n "$window" ] && eval "$(xdotool getwindowgeometry --shell "$window")" && [ "$WIDTH" -ge "$pages_width" ] && break 2
        window=""
        sleep 0.2
      done
    done
    [ -n "$window" ] || fail "after \"Yes\" the installer showed no pages"
    expect_picture "after \"Yes\" the installer" "$window"
    end_program
  fi
done
