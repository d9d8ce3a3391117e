#!/usr/bin/env bash
# advance in the scripted mode moves the clock on at once and leaves the
# application as that much time would: the settings' restart takes the
# simulated router away for a minute and its waiting screen waits 150 s; after
# "advance 160" the wait is over, the settings list is back and the router
# answers again, in far less real time. A tap as the first command of a later
# start reaches the home grid.
set -euo pipefail
velk=$1
export VELK_HOME
VELK_HOME=$(mktemp -d)
trap 'rm -rf "$VELK_HOME"' EXIT

script="wait 2
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
wait 3
wait-for 30 暂不升级
tap-text 暂不升级
wait 1
open VELKSettingsViewController
wait 2
tap-text 重启路由器
tap-text 继续重启
wait 1
echo -- waiting
dump
advance 160
echo -- after
dump
quit
"
start=$(date +%s)
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
took=$(($(date +%s) - start))
waiting=$(sed -n '/^-- waiting$/,/^-- after$/p' <<<"$out")
after=$(sed -n '/^-- after$/,$p' <<<"$out")
grep -qF 'text="路由器重启中..."' <<<"$waiting" || { echo "the restart's waiting screen did not show:"; tail -60 <<<"$waiting"; exit 1; }
if grep -qF 'text="路由器重启中..."' <<<"$after"; then
  echo "the waiting screen is still shown after advance 160:"; tail -60 <<<"$after"; exit 1
fi
grep -q 'VELKSettingsViewController appeared' <<<"$after" || { echo "not back on the settings list:"; head -40 <<<"$after"; exit 1; }
grep -q 'PopupOverlay' <<<"$after" && { echo "a pop-up is left over the settings:"; head -60 <<<"$after"; exit 1; }
# 160 s of the application's time took far less than that.
[ "$took" -lt 90 ] || { echo "the script took ${took} s of real time"; exit 1; }
echo "advance 160 ended the restart's wait in ${took} s of real time"

# A later start: the remembered password logs in; a tap on the grid as the
# first command opens its entry.
out=$(printf 'tap-id home.grid.4\ndump\nquit\n' | "$velk" --script 2>/dev/null)
grep -qE 'VELKAppCenterViewController (appearing|appeared)' <<<"$out" || { echo "the first tap was lost:"; head -12 <<<"$out"; exit 1; }
echo "a tap right after start opened the grid's entry"
