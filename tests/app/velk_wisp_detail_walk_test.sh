#!/usr/bin/env bash
# The ⓘ of the wireless relay's listed networks, as a person uses it, with a
# picture of each detail screen: the ⓘ of a network the router has not saved
# shows its details with "加入此网络" and joins nothing; after the router has
# joined Upstream-Home and then the open "Cafe Guest", the ⓘ of Upstream-Home
# (saved, not connected) offers "忽略此网络", which forgets it on the router:
# its details then offer only the join again.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

# The ⓘ of a listed network: its row's id, found in the dump by its name.
script_head="wait-for 30 立即管理
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
wait-for 30 暂不升级
tap-text 暂不升级
advance 1
open VELKAppCenterViewController
wait-for 30 无线中继
tap-text 无线中继
wait-for 30 Upstream-5G
advance 1
"
run() { printf '%s' "$script_head$1quit
" | "$velk" --script 2>/dev/null; }
rowOf() { # the id of the row that shows the network in the dump
  awk -v ssid="$2" '/id=wisp\.network\.[0-9]+ / {match($0, /id=wisp\.network\.[0-9]+/); id = substr($0, RSTART + 3, RLENGTH - 3)}
    index($0, "text=\"" ssid "\"") && id != "" {print id; exit}' <<<"$1"
}

out=$(run "dump
")
row=$(rowOf "$out" Upstream-5G)
[[ -n "$row" ]] || { echo "the relay lists no Upstream-5G"; exit 1; }

script="tap-id $row.info
advance 1
shot $pictures/wisp_detail_unsaved.png
echo ---- unsaved
dump
back
advance 1
tap-text Upstream-Home
advance 1
tap-id wisp.password
type upstream1
tap-id wisp.join
advance 1
tap-text 继续
advance 21
wait-for 30 Cafe Guest
tap-text Cafe Guest
advance 1
tap-text 继续
advance 21
wait-for 30 Upstream-Home
advance 2
echo ---- moved
dump
"
out=$(run "$script")
section() { awk -v want="---- $1" '$0 == want {on = 1; next} /^---- / {on = 0} on' <<<"$out"; }
expect() { grep -q -- "$2" <<<"$(section "$1")" || { echo "$3"; exit 1; }; }
refuse() { grep -q -- "$2" <<<"$(section "$1")" && { echo "$3"; exit 1; }; return 0; }
expect unsaved 'VELKWISPWiFiDetailViewController' "the ⓘ of an unsaved network did not open its details"
expect unsaved 'text="Upstream-5G"' "the details do not name the network"
expect unsaved 'text="加入此网络"' "the details of an unsaved network do not offer to join it"
expect unsaved 'text="A0:11:22:33:44:02"' "the details do not show the network's MAC address"
refuse unsaved 'text="忽略此网络"' "the details of an unsaved network offer to forget it"
refuse unsaved 'VELKWISPConnectViewController\|WISP AlertReboot\|text="继续"' "the ⓘ started a join"
home=$(rowOf "$(section moved)" Upstream-Home)
[[ -n "$home" ]] || { echo "Upstream-Home is not listed after the relay moved to Cafe Guest"; exit 1; }

out=$(run "$script
tap-id $home.info
advance 1
shot $pictures/wisp_detail_saved.png
echo ---- saved
dump
tap-text 忽略此网络
advance 2
echo ---- forgotten
dump
world
tap-id $home.info
advance 1
echo ---- again
dump
")
expect saved 'VELKWISPWiFiDetailViewController' "the ⓘ of a saved network did not open its details"
expect saved 'text="忽略此网络"' "the details of a saved network do not offer to forget it"
expect saved 'text="加入此网络"' "the details of a saved network do not offer to join it"
expect forgotten 'VELKWISPNewViewController appeared' "forgetting did not return to the relay"
refuse forgotten 'VELKWISPWiFiDetailViewController' "the details stayed after forgetting"
refuse again 'text="忽略此网络"' "the router still keeps Upstream-Home after it was forgotten"
expect again 'text="加入此网络"' "the forgotten network's details do not offer to join it"
for p in wisp_detail_unsaved wisp_detail_saved; do
  [[ -s "$pictures/$p.png" ]] || { echo "no picture $p"; exit 1; }
done
echo "velk showed a listed network's details from its ⓘ and forgot a saved network there"
