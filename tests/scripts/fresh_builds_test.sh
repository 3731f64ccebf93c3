#!/usr/bin/env bash
# fresh_builds_test.sh SCRIPT: a build folder with a file dated in the future is removed, one
# whose files are all in the past is kept, and a folder that is not there is no fault.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stepped/sub" "$work/kept"
touch "$work/stepped/a" "$work/kept/a"
touch -d '+2 hours' "$work/stepped/sub/build.ninja"
touch -d '-2 hours' "$work/kept/b"
bash "$script" "$work/stepped" "$work/kept" "$work/missing" >/dev/null || { echo "FAILED: the script failed"; exit 1; }
[ ! -e "$work/stepped" ] || { echo "FAILED: a folder with a file dated in the future was kept"; exit 1; }
[ -e "$work/kept/a" ] || { echo "FAILED: a folder of past files was removed"; exit 1; }
echo "ok"
