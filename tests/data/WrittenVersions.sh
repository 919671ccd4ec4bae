#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The configure step's version check (cmake/Version.cmake): the newest <release> of the metainfo
# (whatever the order it is written in) and the top entry of the Debian changelog must carry the
# project's version; each disagreement fails and names the file to fix.
#   WrittenVersions.sh <cmake> <source folder>
set -euo pipefail
cmake="$1"
script="$2/cmake/Version.cmake"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

metainfo() { # the release versions, in the order written
  { echo '<component><releases>'
    for v in "$@"; do echo "  <release version=\"$v\" date=\"2026-01-01\"><description/></release>"; done
    echo '</releases></component>'; } > "$tmp/metainfo.xml"
}
changelog() { printf 'ormelin (%s) unstable; urgency=medium\n\n  * A release.\n' "$1" > "$tmp/changelog"; }
check() { "$cmake" -DVERSION="$1" -DMETAINFO="$tmp/metainfo.xml" -DCHANGELOG="$tmp/changelog" -P "$script" 2>&1; }

# version | metainfo releases | changelog top | the file a failure names ("" for a pass)
while IFS='|' read -r version releases top names; do
  read -ra list <<< "$releases"
  metainfo "${list[@]}"
  changelog "$top"
  if out="$(check "$version")"; then
    [[ -z "$names" ]] || fail "$version, releases $releases, changelog $top: passed"
  else
    [[ -n "$names" ]] || fail "$version, releases $releases, changelog $top: $out"
    grep -q "$names" <<< "$out" || fail "$version, releases $releases, changelog $top: names not $names: $out"
  fi
done <<'CASES'
1.5|1.5 1.4|1.5-1|
1.5|1.4 1.5|1.5-2|
1.10|1.9 1.10|1.10-1|
1.6|1.5 1.4|1.6-1|metainfo.xml
1.6|1.6 1.5|1.5-1|changelog
1.5|1.5|1.5|
1.5||1.5-1|metainfo.xml
CASES

# The tree's own files agree.
"$cmake" -DVERSION="$(sed -n 's/^project(Ormelin VERSION \([^ ]*\) .*/\1/p' "$2/CMakeLists.txt")" \
  -DMETAINFO="$2/data/org.ormelin.Ormelin.metainfo.xml" -DCHANGELOG="$2/data/debian/changelog" -P "$script" \
  || fail "the tree's metainfo or changelog disagrees with project(VERSION)"
echo "written versions: checked"
