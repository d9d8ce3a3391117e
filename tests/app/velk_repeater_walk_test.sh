#!/usr/bin/env bash
# Adding an extender as a person does it from the home screen's menu, with a
# picture of each screen: the simulated factory-fresh extender is given a
# wrong Wi-Fi password from the phone, so nothing answers the 50-second scan
# and the failure screen follows; "重新连接" starts again, the right password
# puts the extender on router A's Wi-Fi, the scan finds it and the bind screen
# makes it the extender under management: the home screen then shows the
# extender's own page after its administrator login. The unconnected-extender
# prompt leads to the same screen.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

script="$login_a
tap-id home.menu
wait 1
tap-text 添加扩展器
wait 2
shot $pictures/add_from_menu.png
tap 334 113
wait 2
open VELKUnconnectedRepeterViewController
wait 1
shot $pictures/unconnected_prompt.png
dump
tap-id configRepeater
wait 2
shot $pictures/add_password.png
dump
tap-id repeater.wifiPassword
type wrongpass1
tap-id repeater.wifiPasswordOK
wait 1
shot $pictures/add_scanning.png
advance 51
wait 1
shot $pictures/add_failed.png
dump
tap-id repeater.retry
wait 2
tap-id repeater.wifiPassword
type simwifi123
tap-id repeater.wifiPasswordOK
sleep-for 60 MAC地址:C8:EE:A6:50:00:01
wait 1
shot $pictures/bind.png
dump
tap-id repeater.manage
wait 4
dump
tap-id adminPassword
type simext1
tap-id adminLogin
wait 4
shot $pictures/extender_page.png
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect() { grep -q -- "$1" <<<"$out" || { echo "$2"; exit 1; }; }
expect 'VELKUnconnectedRepeterViewController' "the unconnected-extender prompt did not open"
expect 'VELKRepeaterInputPSWViewController\|id=repeater.wifiPassword' "the add screen asked for no Wi-Fi password"
expect 'VELKAddRepeaterFailViewController appeared' "a scan that nothing answered did not end on the failure screen"
expect 'text="连接超时"' "the failure screen does not say the connection timed out"
expect 'VELKBindRepeaterViewController appeared found=1 selected=0' "the provisioned extender did not reach the bind screen"
expect 'MAC地址:C8:EE:A6:50:00:01' "the bind screen does not name the extender's MAC"
expect 'text="请输入扩展器管理密码"' "the new extender's page did not ask for its administrator password"
last=$(awk '/^statusBar/{block=""} {block=block $0 "\n"} END{printf "%s", block}' <<<"$out")
grep -q 'VELKHomeViewController appeared' <<<"$last" || { echo "managing the extender did not return to the home screen"; exit 1; }
grep -q 'VELKBindRepeaterViewController' <<<"$last" && { echo "the bind screen stayed"; exit 1; }
grep -q 'WebView .*text="OrbWiFi扩展器' <<<"$last" || { echo "the home screen does not show the new extender's own page"; exit 1; }
expect_pictures "$pictures" add_from_menu unconnected_prompt add_password add_scanning add_failed bind extender_page
echo "velk added the simulated extender through the phone's provisioning and bound it"
