#!/usr/bin/env bash
# The application between two simulated routers, driven from a shell: router
# A logged in on its Wi-Fi; router B's Wi-Fi joined, B is detected, and
# the home screen offers B in its new-router prompt, where B's password makes B
# the current local router; a Wi-Fi of no router leaves
# B off the phone's Wi-Fi, with nothing detected. The "router" command shows
# the joined Wi-Fi, the router under management and the last detection.
set -euo pipefail
velk=$1
# A fresh phone each run.
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"
script="wait 2
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
wait 4
wait-for 30 暂不升级
tap-text 暂不升级
wait 1
router
join-wifi Sim-WiFi-B C8:EE:A6:20:30:41
wait 7
router
tap-id manageRouter
wait 1
tap-id adminPassword
type simadmin2
tap-id adminLogin
wait 2
router
join-wifi Cafe 00:11:22:33:44:55
wait 7
router
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
routers=$(grep -o '^路由器: .*' <<<"$out" || true)
expected='路由器: C8:EE:A6:10:20:31 本地 在线
路由器: C8:EE:A6:10:20:31 本地 手机不在路由器的WiFi上
路由器: C8:EE:A6:20:30:41 本地 在线
路由器: C8:EE:A6:20:30:41 本地 手机不在路由器的WiFi上'
if [[ "$routers" != "$expected" ]]; then
  echo "the routers did not follow the joined Wi-Fi; saw:"; echo "$routers"; exit 1
fi
detections=$(grep -o '^发现设备 .*\|^未发现新设备' <<<"$out" || true)
# Router A is recognised by the home screen's own start flow; the detector
# reports what it finds after a change of Wi-Fi.
expected='未发现新设备
发现设备 G8（已设置）
发现设备 G8（已设置）
发现设备 G8（已设置）'
if [[ "$detections" != "$expected" ]]; then
  echo "routers A and B were not each detected (or something on the other Wi-Fi); saw:"; echo "$detections"; exit 1
fi
grep -q '^Wi-Fi: Cafe (00:11:22:33:44:55)$' <<<"$out" || { echo "the last Wi-Fi is not shown"; exit 1; }
echo "velk followed the joined Wi-Fi from router A to router B and off to a Wi-Fi of no router"
