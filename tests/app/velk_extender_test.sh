#!/usr/bin/env bash
# The extender's panel on the home screen, driven from a shell: router A
# logged in; on the extender's Wi-Fi its prompt logs in with the extender's
# password, the home screen shows the extender's own page, and the page's
# "完成设置" reaches the application through the script object.
set -euo pipefail
velk=$1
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
join-wifi Sim-WiFi-EXT C8:EE:A6:30:40:51
wait 6
open VELKNewRepeterPopViewController
wait 1
tap-id joinRepeater
wait 1
tap-id adminPassword
type simext1
tap-id adminLogin
wait 4
tap-text 完成设置
wait 2
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
grep -q 'WebView .*text="OrbWiFi扩展器 Sim-WiFi-EXT".*url=http://127.0.0.1:[0-9]*/new_index.htm' <<<"$out" ||
  { echo "the extender's page is not shown"; grep 'WebView' <<<"$out"; exit 1; }
grep -q 'text="WiFi扩展器设置完成，请用手机连接WiFi网络:' <<<"$out" || { echo "the page's set-up report shows no alert"; exit 1; }
echo "velk showed the extender's own page after its login and took the page's set-up report"
