#!/usr/bin/env bash
# The wireless relay walked from the app centre, with a picture of each
# screen: the simulated router's upstream networks in their order, the join
# screen of a secured network, the reboot alert and the 20-second wait; a
# wrong password leaves the uplink not connected, the right one joins it (the
# network saved before is listed again) and the router reaches the Internet
# through it; the saved network's details;
# the switch turned off.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

script="$login_a
open VELKAppCenterViewController
wait 2
tap-text 无线中继
wait 3
shot $pictures/wisp_list.png
dump
tap-text Upstream-5G
wait 1
tap-id wisp.password
type wrongpass1
tap-id wisp.join
wait 1
shot $pictures/wisp_alert.png
tap-text 继续
wait 2
shot $pictures/wisp_waiting.png
advance 21
wait 3
shot $pictures/wisp_not_connected.png
dump
tap-text Upstream-Home
wait 1
shot $pictures/wisp_join.png
tap-id wisp.password
type upstream1
tap-id wisp.join
wait 1
tap-text 继续
wait 1
advance 21
wait 3
shot $pictures/wisp_joined.png
dump
world
tap-id wisp.detail
wait 1
shot $pictures/wisp_detail.png
dump
back
wait 1
tap-id wisp.switch
wait 2
shot $pictures/wisp_off.png
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect() { grep -q -- "$1" <<<"$out" || { echo "$2"; exit 1; }; }
expect 'VELKWISPNewViewController appeared open=yes auto=yes failed=no status=0 networks=3' "the uplink screen did not list the router's three upstream networks"
expect 'text="未连接，请检查密码或上级网络"' "a wrong password did not leave the uplink shown as not connected"
expect 'VELKWISPNewViewController appeared open=yes auto=yes failed=no status=1' "the right password did not join the upstream network"
expect 'VELKWISPNewViewController appeared open=yes auto=yes failed=no status=1 networks=2' "the network that was saved before did not come back to the list when another was joined"
expect 'through the upstream Wi-Fi Upstream-Home' "the simulated router does not reach the Internet through the upstream network"
expect 'VELKWISPWiFiDetailViewController' "the saved network's details did not open"
expect 'text="正常"' "the joined network's state is not normal"
expect 'VELKWISPNewViewController appeared open=no' "the switch did not turn the relay off"
expect_pictures "$pictures" wisp_list wisp_alert wisp_waiting wisp_not_connected wisp_join wisp_joined wisp_detail wisp_off
echo "velk joined the simulated router to an upstream network and showed its state"
