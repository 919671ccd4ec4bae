#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on an X display and a session bus of its own, with the accessibility bus that
# screen readers use (at-spi2-core, started by the bus on demand) and Qt's bridge to it on:
#   WithAccessibilityBus.sh COMMAND [ARG...]
# Exit status: the command's, or 77 (a skip) with the reason when a part is missing.
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }
for tool in Xvfb dbus-daemon /usr/bin/python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[[ -e /usr/share/dbus-1/services/org.a11y.Bus.service ]] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

work="$(mktemp -d)"
pids=()
bus=""
cleanup() {
  # What the session bus started (the accessibility bus launcher) goes first, then our own.
  [[ -n "$bus" ]] && pkill -P "$bus" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"

# A display of our own: Xvfb picks a free number and tells it.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$fd" number || skip "Xvfb did not start"
export DISPLAY=":$number"

# The session bus, which starts the accessibility bus (at-spi-bus-launcher) when asked for it.
dbus-daemon --session --nofork --nosyslog --address="unix:path=$work/bus" --print-address=1 > "$work/bus.address" &
bus=$!
pids+=($bus)
for _ in $(seq 100); do [[ -s "$work/bus.address" ]] && break; sleep 0.1; done
[[ -s "$work/bus.address" ]] || skip "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
unset AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0

set +e
timeout 240 "$@"
