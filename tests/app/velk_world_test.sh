#!/usr/bin/env bash
# The application between two simulated routers, driven from a shell: router
# A detected and logged in on its Wi-Fi; router B's Wi-Fi joined, B is detected, and
# B's password makes B the current local router; a Wi-Fi of no router leaves
# B off the phone's Wi-Fi, with nothing detected.
set -euo pipefail
velk=$1
# A fresh phone each run.
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"
clear=$(printf 'backspace\n%.0s' {1..9})
script="tap-id password
type simadmin1
tap-text 登录
wait 2
dump
join-wifi Sim-WiFi-B C8:EE:A6:20:30:41
wait 7
dump
tap-id password
${clear}
type simadmin2
tap-text 登录
wait 2
dump
join-wifi Cafe 00:11:22:33:44:55
wait 7
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
routers=$(grep -o 'text="路由器: [^"]*"' <<<"$out" || true)
expected='text="路由器: C8:EE:A6:10:20:31 本地 在线"
text="路由器: C8:EE:A6:10:20:31 本地 手机不在路由器的WiFi上"
text="路由器: C8:EE:A6:20:30:41 本地 在线"
text="路由器: C8:EE:A6:20:30:41 本地 手机不在路由器的WiFi上"'
if [[ "$routers" != "$expected" ]]; then
  echo "the routers did not follow the joined Wi-Fi; saw:"; echo "$routers"; exit 1
fi
detections=$(grep -o 'text="发现设备 [^"]*"\|text="未发现新设备"' <<<"$out" || true)
expected='text="发现设备 HALO8_G7（已设置）"
text="发现设备 G8（已设置）"
text="发现设备 G8（已设置）"
text="发现设备 G8（已设置）"'
if [[ "$detections" != "$expected" ]]; then
  echo "routers A and B were not each detected (or something on the other Wi-Fi); saw:"; echo "$detections"; exit 1
fi
grep -q 'text="Wi-Fi: Cafe (00:11:22:33:44:55)"' <<<"$out" || { echo "the last Wi-Fi is not shown"; exit 1; }
echo "velk followed the joined Wi-Fi from router A to router B and off to a Wi-Fi of no router"
