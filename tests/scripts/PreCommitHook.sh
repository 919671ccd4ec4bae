#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The opt-in pre-commit hook, in a throw-away repository holding this tree's scripts and
# .clang-format: nothing is installed until `scripts/setup --hooks` is asked; then a commit of a
# badly formatted file is refused and a formatted one goes through; running it again changes
# nothing; someone else's hook is never replaced.
#   PreCommitHook.sh <source folder>
set -euo pipefail
src="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

repo="$tmp/repo"
mkdir -p "$repo/scripts/hooks"
cp "$src/scripts/setup" "$src/scripts/check-format" "$repo/scripts/"
cp "$src/scripts/hooks/pre-commit" "$repo/scripts/hooks/"
cp "$src/.clang-format" "$repo/"
cd "$repo"
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null
git init -q .
git config user.name test && git config user.email test@localhost
git add -A && git commit -qm start

hook="$(git rev-parse --path-format=absolute --git-path hooks)/pre-commit"
[[ ! -e "$hook" ]] || fail "a hook is there before it was asked for"

bash scripts/setup --hooks >/dev/null || fail "setup --hooks failed"
[[ -x "$hook" ]] || fail "setup --hooks installed no hook"
bash scripts/setup --hooks | grep -q "already installed" || fail "a second setup --hooks did not see its hook"

printf 'int  f( ){return 1;}\n' > bad.cpp
git add bad.cpp
if git commit -qm bad >/dev/null 2>&1; then fail "a badly formatted file was committed"; fi
clang-format --style=file -i bad.cpp
git add bad.cpp
git commit -qm good >/dev/null 2>&1 || fail "a formatted file was refused"

rm "$hook"
printf '#!/bin/sh\nexit 0\n' > "$hook"
chmod +x "$hook"
if bash scripts/setup --hooks >/dev/null 2>&1; then fail "setup --hooks replaced someone else's hook"; fi
grep -q "exit 0" "$hook" || fail "someone else's hook was changed"
echo "pre-commit hook: checked"
