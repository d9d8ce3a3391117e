#!/usr/bin/env bash
# An extender fresh from the box as a person meets it, with pictures: on its
# Wi-Fi the home screen offers to set up the extender that is not on line;
# "设置当前扩展器" turns the home screen into the extender's panel. While the
# extender's page fails, the panel shows its error panel with "重新连接"
# within the 10 s of its load guard, never an empty panel; "重新连接" then
# brings the extender's set-up page.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
walk_home

script="$login_a
world fresh extender
join-wifi Sim-WiFi-EXT C8:EE:A6:30:40:51
wait-for 30 发现一台未联网的OrbWiFi扩展器
advance 1
shot $pictures/extender_setup_prompt.png
echo ---- prompt
dump
world fail / 1
tap-text 设置当前扩展器
advance 10
shot $pictures/extender_setup_failed.png
echo ---- failed
dump
tap-id home.repeater.retry
wait-for 30 OrbWiFi扩展器设置
advance 1
shot $pictures/extender_setup_page.png
echo ---- setup
dump
quit
"
status=0
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null) || status=$?
printf '%s\n' "$out" >"$pictures/extender_setup_walk_output.txt"
[[ $status -eq 0 ]] || { echo "velk ended with $status:"; grep -n '^error' <<<"$out"; exit 1; }
section() { awk -v want="---- $1" '$0 == want {on = 1; next} /^---- / {on = 0} on' <<<"$out"; }
expect() { grep -q -- "$2" <<<"$(section "$1")" || { echo "$3"; section "$1" | tail -60; exit 1; }; }
refuse() { grep -q -- "$2" <<<"$(section "$1")" && { echo "$3"; exit 1; }; return 0; }
expect prompt 'text="发现一台未联网的OrbWiFi扩展器"' "the prompt does not say an extender not on line was found"
expect prompt 'text="设置当前扩展器"' "the prompt does not offer to set the extender up"
expect prompt 'text="WiFi名称：Sim-WiFi-EXT"' "the prompt does not name the extender's Wi-Fi"
# The page failed: within the load guard's 10 s the error panel shows, with its retry.
expect failed 'VELKGradualChangeView id=home.repeater (' "no extender panel"
refuse failed 'VELKGradualChangeView id=home.repeater (.*hidden' "the extender panel is hidden"
expect failed 'View id=home.repeater.error (' "no error panel"
refuse failed 'View id=home.repeater.error (.*hidden' "the failed page left the panel without its error panel"
expect failed 'id=home.repeater.retry .*text="重新连接"' "the error panel has no retry"
refuse failed 'text="加载中"' "the loading toast stayed"
# The retry brings the extender's set-up page.
expect setup 'WebView .*text="OrbWiFi扩展器设置"' "the retry did not bring the extender's set-up page"
expect setup 'text="完成设置"' "the set-up page cannot be finished"
expect setup 'View id=home.repeater.error (.*hidden' "the error panel stayed over the set-up page"
expect_pictures "$pictures" extender_setup_prompt extender_setup_failed extender_setup_page
echo "velk offered the extender fresh from the box, showed the error panel when its page failed, and its set-up page"
