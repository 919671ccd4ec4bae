#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build folder's install rules, unpacks it and checks its
# file list and control fields; lintian must report no errors.
#   DebPackage.sh <build folder>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/ormelin_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "no single ormelin_*.deb: ${debs[*]}"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == ormelin ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == *-1 ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
[[ "$(field Recommends)" == "modemmanager | ofono, qt6-wayland, gstreamer1.0-pipewire, qt6-translations-l10n" ]] \
  || fail "Recommends: $(field Recommends)"
depends="$(field Depends)"
for d in libqt6widgets6 libqt6multimedia6 libsdbus-c++1 libx11-6 libjpeg62-turbo libsndfile1 libpulse0 libglib2.0-0 libexif12 libgstreamer1.0-0; do
  [[ "$depends" == *"$d"* ]] || fail "Depends lacks $d: $depends"
done
for s in fonts-noto-cjk fonts-noto-color-emoji; do
  [[ "$(dpkg-deb -f "$deb" Suggests)" == *"$s"* ]] || fail "Suggests lacks $s"
done
[[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 5 ]] || fail "no long description"

dpkg-deb -x "$deb" "$work/x"
expected=(
  usr/bin/ormelin
  usr/bin/ormelin-tool
  usr/lib/ormelin/libormelin-ril.so
  usr/lib/ormelin/libormelin-camera.so
  usr/lib/ormelin/libormelin-camera-qt.so
  usr/lib/ormelin/radio-ofono/libormelin-ril.so
  usr/lib/ormelin/radio-simulated/libormelin-ril.so
  usr/lib/ormelin/radio-simulated/cells.txt
  usr/share/ormelin/sounds/beep.WAV
  usr/share/ormelin/translations/ormelin_it.qm
  usr/share/applications/org.ormelin.Ormelin.desktop
  usr/share/ormelin/org.ormelin.Ormelin.Reminders.desktop
  usr/lib/systemd/user/ormelin-reminders.service
  usr/share/metainfo/org.ormelin.Ormelin.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/org.ormelin.Ormelin.svg
  usr/share/icons/hicolor/48x48/apps/org.ormelin.Ormelin.png
  usr/share/icons/hicolor/64x64/apps/org.ormelin.Ormelin.png
  usr/share/icons/hicolor/128x128/apps/org.ormelin.Ormelin.png
  usr/share/icons/hicolor/256x256/apps/org.ormelin.Ormelin.png
  usr/share/doc/ormelin/copyright
  usr/share/doc/ormelin/changelog.Debian.gz
  usr/share/man/man1/ormelin.1.gz
  usr/share/man/man1/ormelin-tool.1.gz
)
for f in "${expected[@]}"; do [[ -f "$work/x/$f" ]] || fail "missing from the package: $f"; done
# Nothing but the program: no tests, benchmarks, tools or build-tree files.
unexpected="$(cd "$work/x" && find . -type f | sed 's|^\./||' | sort | grep -v -x -F -f <(printf '%s\n' "${expected[@]}") \
  | grep -v '^usr/share/ormelin/sounds/[^/]*\.[wW][aA][vV]$' || true)"
[[ -z "$unexpected" ]] || fail "unexpected files: $unexpected"
tool_help="$("$work/x/usr/bin/ormelin-tool" --help)" || fail "ormelin-tool --help"
grep -q "^Usage: ormelin-tool" <<<"$tool_help" || fail "ormelin-tool --help"
readelf -d "$work/x/usr/bin/ormelin" | grep -q 'RUNPATH.*\[\$ORIGIN:\$ORIGIN/../lib/ormelin\]' || fail "RUNPATH"

# The licence travels with the package: the machine-readable copyright file names ours.
copyright="$work/x/usr/share/doc/ormelin/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" \
  || fail "copyright file is not machine-readable"
grep -q '^License: GPL-3.0-or-later$' "$copyright" || fail "copyright file does not name GPL-3.0-or-later"
if grep -q 'LicenseRef-proprietary' "$copyright"; then fail "copyright file still says proprietary"; fi

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>&1 | tee "$work/lintian.log" \
    || fail "lintian reports errors"
  # No complaint about the licence or the copyright file, whatever its level.
  if grep -Ei 'licen[cs]e|copyright' "$work/lintian.log"; then fail "lintian complains about the licence"; fi
fi
echo "package checked: $(dpkg-deb -c "$deb" | wc -l) entries"
