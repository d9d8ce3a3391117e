#!/usr/bin/env bash
# The network tools walked from a shell as a person walks them on the window
# page, with a picture of each screen in its main states: the tools menu from
# the home grid, a diagnosis that finds a wrong DNS and a weak signal, its
# repair, the broadband speed test's result, the report of a router whose WAN
# link is down with the hotlines, the page on fixing a router that cannot get
# online, and the phone's own speed test (its measurement runs on the wire in
# real time: the walk sleeps while it shows the test running).
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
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
world dns-wrong
world power 2
world line 100
tap-id home.grid.3
wait 2
shot $pictures/diagnose_menu.png
dump
tap-id diagnose.menu.0
wait 1
shot $pictures/diagnose_running.png
wait-for 90 立即解决
wait 1
shot $pictures/diagnose_report.png
dump
tap-id diagnose.operation
wait-for 120 优化完成
wait 1
shot $pictures/diagnose_repaired.png
dump
back
wait 1
tap-id diagnose.menu.2
wait 2
shot $pictures/speed_ready.png
tap-id speed.start
wait 2
shot $pictures/speed_testing.png
wait-for 90 重新测速
wait 1
shot $pictures/speed_result.png
dump
back
wait 1
world wan-down
open VELKNetworkDiagnoseViewController
wait-for 90 我知道了
wait 1
shot $pictures/diagnose_wan_down.png
dump
world normal
open VELKRouterInitHowToDoViewController
wait 1
shot $pictures/offline_help.png
dump
open VELKHomeViewController
wait 1
open VELKSpeedViewController
wait 1
shot $pictures/phone_speed.png
tap-id phoneSpeed.start
sleep 3
shot $pictures/phone_speed_testing.png
wait-for 90 重新测速
wait 1
shot $pictures/phone_speed_result.png
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -150; exit 1; }; }
expect 'VELKNetDiagnoseMainViewController appeared'
expect 'text="一键诊断网络状态"'
expect 'text="存在故障"'
expect 'text="较弱"'
expect 'text="立即解决"'
expect 'text="信号已增强"'
expect 'text="优化完成"'
expect 'VELKNewSpeedViewController appeared'
expect 'text="您家的网络相当于95~96M带宽"'
expect 'text="击败了全国99%的网友"'
expect 'text="路由器无法连接网络"'
expect 'text="中电飞华"'
expect 'text="路由器无法上网的解决办法"'
expect 'VELKSpeedViewController appeared'
expect 'text="在线视频"'
expect 'text="WiFi速度"'
for f in diagnose_menu diagnose_running diagnose_report diagnose_repaired speed_ready speed_testing speed_result \
    diagnose_wan_down offline_help phone_speed phone_speed_testing phone_speed_result; do
  [[ -s "$pictures/$f.png" ]] || { echo "no picture $f.png"; exit 1; }
done
echo "network tools walked; pictures in $pictures"
