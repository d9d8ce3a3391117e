#!/usr/bin/env bash
# The application driven from a shell: tap the first screen's button and see
# the router's answer arrive as a toast.
set -euo pipefail
velk=$1
out=$(printf 'tap-text 识别路由器\nwait 1\ndump\nquit\n' | "$velk" --script 2>/dev/null)
grep -q '已识别路由器 HALO8_G7' <<<"$out" || { echo "no recognition toast in:"; echo "$out"; exit 1; }
echo "scripted tap reached the button's action"
