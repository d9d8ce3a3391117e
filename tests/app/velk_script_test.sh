#!/usr/bin/env bash
# The application driven from a shell: tap the first screen's button and see
# the router's answer arrive as a toast; log in with a typed password and
# follow the router as the phone leaves its Wi-Fi, comes back and goes offline.
set -euo pipefail
velk=$1
out=$(printf 'tap-text 识别路由器\nwait 1\ndump\nquit\n' | "$velk" --script 2>/dev/null)
grep -q '已识别路由器 HALO8_G7' <<<"$out" || { echo "no recognition toast in:"; echo "$out"; exit 1; }
echo "scripted tap reached the button's action"

script='tap-id password
type simadmin1
tap-text 登录
wait 2
dump
leave-wifi
wait 1
dump
join-wifi Sim-WiFi C8:EE:A6:10:20:31
wait 6
dump
offline
wait 1
dump
quit
'
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
routers=$(grep -o 'text="路由器: [^"]*"' <<<"$out" || true)
expected='text="路由器: C8:EE:A6:10:20:31 本地 在线"
text="路由器: C8:EE:A6:10:20:31 本地 手机不在路由器的WiFi上"
text="路由器: C8:EE:A6:10:20:31 本地 在线"
text="路由器: C8:EE:A6:10:20:31 本地 手机不在路由器的WiFi上"'
if [[ "$routers" != "$expected" ]]; then
  echo "the router did not follow the Wi-Fi; saw:"; echo "$routers"; exit 1
fi
grep -q 'text="Wi-Fi: 无网络连接"' <<<"$out" || { echo "offline not shown"; exit 1; }
echo "the logged-in router followed the joined Wi-Fi and the offline phone"
