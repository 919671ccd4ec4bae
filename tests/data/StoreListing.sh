#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The store listing: a free licence, a developer, a home page and a bug tracker, and the
# screenshots it names shipped in data/screenshots/ at the size it states; the pedantic
# validator reports nothing but what the metainfo explains in its comment.
#   StoreListing.sh <source folder>
set -euo pipefail
src="$1"
meta="$src/data/org.ormelin.Ormelin.metainfo.xml"
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -q '<project_license>GPL-3.0-or-later</project_license>' "$meta" || fail "project_license"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "$meta" || fail "metadata_license"
grep -q '<developer id="org.ormelin">' "$meta" || fail "developer"
grep -q '<url type="homepage">https://' "$meta" || fail "homepage"
grep -q '<url type="bugtracker">https://' "$meta" || fail "bugtracker"
head -n 3 "$src/LICENSE" | grep -q 'GNU GENERAL PUBLIC LICENSE' || fail "LICENSE is not the GPL"
grep -q 'Version 3, 29 June 2007' "$src/LICENSE" || fail "LICENSE is not version 3"

# Each screenshot: its file in data/screenshots/, a PNG of the stated size.
shots=0
while read -r width height name; do
  png="$src/data/screenshots/$name"
  [[ -f "$png" ]] || fail "screenshot $name is not in data/screenshots/"
  [[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] || fail "$name is not a PNG"
  size="$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')"
  [[ "$size" == "$width $height" ]] || fail "$name is $size, the listing says $width $height"
  shots=$((shots + 1))
done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">https://[^<]*/\([^/<]*\)</image>.*|\1 \2 \3|p' "$meta")
((shots == 3)) || fail "the listing names $shots screenshots, not the three screens"

# The pedantic validator: only the two notes the metainfo's comment explains.
report="$(appstreamcli validate --no-net --pedantic "$meta" 2>&1)" || { echo "$report" >&2; fail "validation"; }
unexplained="$(echo "$report" | grep -E '^[EWIP]: ' | grep -v -e 'cid-contains-uppercase-letter' -e 'unknown-tag developer$' || true)"
[[ -z "$unexplained" ]] || { echo "$unexplained" >&2; fail "validator notes not explained in the metainfo"; }
echo "store listing checked: $shots screenshots"
