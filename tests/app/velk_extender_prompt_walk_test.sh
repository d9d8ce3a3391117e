#!/usr/bin/env bash
# The extender as a person meets it, with a picture of each screen: on the
# extender's Wi-Fi the home screen's prompt says an extender was found, names
# its Wi-Fi and shows it; its forgot link tells how to get into the extender;
# the extender's password makes it current. The extender's own menu (opened
# by name: nothing in the application leads to it) has its five rows, which
# only flash, and its back arrow.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

script="$login_a
join-wifi Sim-WiFi-EXT C8:EE:A6:30:40:51
wait-for 30 发现一台OrbWiFi扩展器
advance 1
shot $pictures/extender_prompt.png
echo ---- prompt
dump
tap-id joinRepeater
advance 1
tap-text 忘记密码？
advance 1
shot $pictures/extender_password_tip.png
echo ---- tip
dump
tap-id adminPassword
type simext1
tap-id adminLogin
wait-for 30 完成设置
echo ---- managed
dump
open VELKWiFiExtenderHomeViewController
advance 1
shot $pictures/extender_menu.png
echo ---- menu
dump
tap-text 放大器升级
advance 1
tap-text 密码设置
advance 1
tap-text 放大器信息
advance 1
tap-text 重启放大器
advance 1
tap-text 放大器回复出厂设置
advance 1
echo ---- after the taps
dump
back
advance 1
echo ---- back
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
section() { awk -v want="---- $1" '$0 == want {on = 1; next} /^---- / {on = 0} on' <<<"$out"; }
expect() { grep -q -- "$2" <<<"$(section "$1")" || { echo "$3"; exit 1; }; }
refuse() { grep -q -- "$2" <<<"$(section "$1")" && { echo "$3"; exit 1; }; return 0; }
expect prompt 'text="发现一台OrbWiFi扩展器"' "the prompt does not say an extender was found"
expect prompt 'text="WiFi名称：Sim-WiFi-EXT"' "the prompt does not name the extender's Wi-Fi"
expect prompt 'router_photo_t4' "the prompt does not show the extender"
expect prompt 'text="立即管理"' "the prompt has no button to manage the extender"
refuse prompt 'text="欢迎使用"' "the prompt shows the local-login welcome page"
expect tip '1.默认管理密码为扩展器上端WiFi的密码;' "the forgot link does not tell the extender's default password"
expect tip '2.如忘记管理密码，请将扩展器恢复出厂，重新设置;' "the forgot link does not tell how to reset the extender"
refuse tip '方法一' "the forgot link gives the router's tip"
expect managed 'WebView .*text="OrbWiFi扩展器 Sim-WiFi-EXT"' "the extender's password did not bring its own page"
expect menu 'VELKWiFiExtenderHomeViewController' "the extender's menu did not open by name"
for text in WiFi信号放大器 放大器升级 密码设置 放大器信息 重启放大器 放大器回复出厂设置; do
  expect menu "text=\"$text\"" "the extender's menu does not show $text"
done
expect menu 'rows=3,2' "the extender's menu does not have three rows over two"
for asset in settings_ic06 settings_ic04 settings_ic05 topbar_ic_back; do
  expect menu "$asset" "the extender's menu does not show $asset"
done
last=$(section 'after the taps')
# The top of the stack is the last screen the dump lists as appeared.
grep -q 'VELKWiFiExtenderHomeViewController appeared' <<<"$last" || { echo "a row of the menu left the menu"; exit 1; }
grep -q 'selectedRow=' <<<"$last" && { echo "a row of the menu stayed selected"; exit 1; }
grep -Eq 'AlertView|VELKPopViewController|placeholder' <<<"$last" && { echo "a row of the menu opened something"; exit 1; }
refuse back 'VELKWiFiExtenderHomeViewController' "the back arrow did not leave the extender's menu"
expect back 'VELKHomeViewController appeared' "the back arrow did not return to the home screen"
expect_pictures "$pictures" extender_prompt extender_password_tip extender_menu
echo "velk offered the simulated extender as found, with its own password tip, and showed its menu"
