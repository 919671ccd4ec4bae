#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the program into a temporary DESTDIR and uses it as a user would: the installed
# ormelin under Xvfb with a temporary HOME and XDG_DATA_HOME, the simulated radio layer
# installed beside it, a note recorded through the main screen's buttons.
#   InstalledProgram.sh <build folder>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
prefix="$work/root/usr"
for f in bin/ormelin lib/ormelin/libormelin-ril.so lib/ormelin/libormelin-camera.so \
         lib/ormelin/libormelin-camera-qt.so lib/ormelin/radio-simulated/libormelin-ril.so \
         lib/ormelin/radio-simulated/cells.txt share/ormelin/sounds/beep.WAV \
         share/ormelin/translations/ormelin_it.qm; do
  [[ -e "$prefix/$f" ]] || fail "not installed: $f"
done

# The user's store, with one photo recorded under the first cell of the installed demo route.
cell=222-1-1234-5678
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME/ormelin" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_DATA_HOME/ormelin" "$XDG_RUNTIME_DIR"
printf 'P6\n8 8\n255\n' > "$work/photo.ppm"
head -c 192 /dev/zero | tr '\0' '\200' >> "$work/photo.ppm"
cjpeg -quality 80 "$work/photo.ppm" > "$HOME/photo.jpg"
printf '[%s]\r\n%s_1=%s\r\n' "$cell" "$cell" "$HOME/photo.jpg" > "$XDG_DATA_HOME/ormelin/settings.ini"
grep -q "^$cell *\$" "$prefix/lib/ormelin/radio-simulated/cells.txt" || fail "the demo route starts elsewhere"

display=""
for n in $(seq 240 340); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  Xvfb ":$n" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  if [[ -e /tmp/.X11-unix/X$n ]] && kill -0 "${pids[-1]}" 2>/dev/null; then display=":$n"; break; fi
done
[[ -n "$display" ]] || fail "no X display"
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY ORMELIN_RADIO_SCENARIO

LD_LIBRARY_PATH="$prefix/lib/ormelin/radio-simulated" "$prefix/bin/ormelin" &
pids+=($!)
window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Ormelin 1\.5$' | head -n1)" \
  || fail "the main screen did not appear"
# The window's class is the one the desktop entry names, so docks match it to the entry's icon.
wmclass="$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/org.ormelin.Ormelin.desktop")"
xprop -id "$window" WM_CLASS | grep -q "\"$wmclass\"" || fail "WM_CLASS $(xprop -id "$window" WM_CLASS) is not $wmclass"
read -r width < <(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
click() { # x y in the main screen's logical pixels
  xdotool mousemove --window "$window" $(($1 * width / 240)) $(($2 * width / 240)) click 1
  sleep 0.5
}
click 26 161                   # CellIdButton: the first cell of the route, its photo on show
sleep 1
click 40 30                    # PhotoNoteBox
xdotool type --delay 20 "noted when installed"
click 115 54                   # WriteNoteButton
store="$XDG_DATA_HOME/ormelin/settings.ini"
for _ in $(seq 100); do
  tr -d '\r' < "$store" | grep -q "^t_${cell}_1=noted when installed\$" && break
  sleep 0.2
done
tr -d '\r' < "$store" | grep -q "^t_${cell}_1=noted when installed\$" \
  || { cat "$store" >&2; fail "the note is not in the per-user settings.ini"; }
found="$(find "$work/root" -name settings.ini -o -name shoots)"
[[ -z "$found" ]] || fail "the install tree holds user data: $found"
echo "installed program: main screen shown, cell $cell answered, note recorded in $store"
