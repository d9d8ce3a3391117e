#!/usr/bin/env bash
# The ⓘ of the wireless relay's listed networks, as a person uses it, with a
# picture of each detail screen: the ⓘ of a network the router has not saved
# shows its details with "加入此网络" and joins nothing; after the router has
# joined Upstream-Home and then the open "Cafe Guest", the relay opened again
# lists Upstream-Home (saved, not connected), whose ⓘ offers "忽略此网络":
# that forgets it on the router, so that the relay opened once more reads it
# unsaved and its details offer only the join.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

# The rows are in name order: Cafe Guest, Upstream-5G, Upstream-Home; the
# connected network leaves the list for the row above it.
script="$login_a
open VELKAppCenterViewController
wait-for 30 无线中继
tap-text 无线中继
wait-for 30 Upstream-5G
advance 1
echo ---- listed
dump
tap-id wisp.network.1.info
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
advance 2
tap-text Cafe Guest
advance 1
tap-text 继续
advance 23
back
advance 1
tap-text 无线中继
wait-for 30 Upstream-Home
advance 2
echo ---- moved
dump
tap-id wisp.network.1.info
advance 1
shot $pictures/wisp_detail_saved.png
echo ---- saved
dump
tap-text 忽略此网络
advance 2
echo ---- forgotten
dump
advance 11
back
advance 1
tap-text 无线中继
wait-for 30 Upstream-Home
advance 2
echo ---- reread
dump
tap-id wisp.network.1.info
advance 1
echo ---- again
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
section() { awk -v want="---- $1" '$0 == want {on = 1; next} /^---- / {on = 0} on' <<<"$out"; }
expect() { grep -q -- "$2" <<<"$(section "$1")" || { echo "$3"; exit 1; }; }
refuse() { grep -q -- "$2" <<<"$(section "$1")" && { echo "$3"; exit 1; }; return 0; }
# The row whose ⓘ a step taps shows that network.
rowShows() { section "$1" | awk -v id="id=wisp.network.$2 " -v ssid="text=\"$3\"" '
  index($0, id) {on = 1; next} on && /id=wisp\.(network|others)/ {on = 0} on && index($0, ssid) {found = 1} END {exit !found}'; }
rowShows listed 1 Upstream-5G || { echo "the second listed network is not Upstream-5G"; exit 1; }
expect unsaved 'VELKWISPWiFiDetailViewController appeared' "the ⓘ of an unsaved network did not open its details"
expect unsaved 'text="Upstream-5G"' "the details do not name the network"
expect unsaved 'text="加入此网络"' "the details of an unsaved network do not offer to join it"
expect unsaved 'text="A0:11:22:33:44:02"' "the details do not show the network's MAC address"
refuse unsaved 'text="忽略此网络"' "the details of an unsaved network offer to forget it"
refuse unsaved 'VELKWISPConnectViewController\|text="继续"' "the ⓘ started a join"
rowShows moved 1 Upstream-Home || { echo "Upstream-Home is not listed after the relay moved to Cafe Guest"; exit 1; }
expect moved 'status=1' "the relay did not join Cafe Guest"
expect saved 'VELKWISPWiFiDetailViewController appeared' "the ⓘ of a saved network did not open its details"
expect saved 'text="Upstream-Home"' "the details do not name the saved network"
expect saved 'text="忽略此网络"' "the details of a saved network do not offer to forget it"
expect saved 'text="加入此网络"' "the details of a saved network do not offer to join it"
expect forgotten 'VELKWISPNewViewController appeared' "forgetting did not return to the relay"
refuse forgotten 'VELKWISPWiFiDetailViewController' "the details stayed after forgetting"
rowShows reread 1 Upstream-Home || { echo "Upstream-Home is not listed when the relay is opened again"; exit 1; }
expect again 'VELKWISPWiFiDetailViewController appeared' "the forgotten network's ⓘ did not open its details"
refuse again 'text="忽略此网络"' "the router still keeps Upstream-Home after it was forgotten"
expect again 'text="加入此网络"' "the forgotten network's details do not offer to join it"
expect_pictures "$pictures" wisp_detail_unsaved wisp_detail_saved
echo "velk showed a listed network's details from its ⓘ and forgot a saved network there"
