#!/usr/bin/env bash
# The network and system settings walked as a person walks them on the window
# page, with a picture of each screen: the firmware offer that the home screen
# opens once per run, the update's progress and restart countdown ending at
# home, where the settings list then shows the new version; from the settings
# rows the WAN mode chooser and the static form with a refused gateway, the
# router information and the reboot schedule with its weekday and time
# pickers; the VPN client from the app centre; and the dual-band router's
# information page once the phone is on router B's Wi-Fi.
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
wait 10
shot $pictures/update_offer.png
dump
tap-text 立即升级
wait 10
shot $pictures/update_progress.png
dump
advance 40
shot $pictures/update_restart.png
dump
advance 200
wait 2
dump
echo settings after the update
tap-id home.grid.5
wait 4
dump
tap-text 上网设置
wait 2
shot $pictures/wan_chooser.png
dump
tap-id wan.card.1
wait 1
tap-id wan.static.0
type 10.0.0.2
tap-id wan.static.1
type 255.255.255.0
tap-id wan.static.2
type 10.0.1.1
tap-id wan.static.3
type 114.114.114.114
tap-id wan.save.1001
wait 0.2
shot $pictures/wan_static_refused.png
dump
back
wait 1
back
wait 1
tap-text 路由器信息
wait 2
shot $pictures/router_info.png
dump
back
wait 1
tap-text 定时重启
wait 2
shot $pictures/reboot.png
dump
tap-id reboot.switch
wait 1
tap-text 继续开启
wait 2
tap-id reboot.weekday
wait 1
shot $pictures/reboot_weekday.png
dump
tap-text 取消
wait 1
tap-id reboot.time
wait 1
shot $pictures/reboot_time.png
tap-text 取消
wait 1
back
wait 1
back
wait 1
tap-id home.grid.4
wait 5
scroll 187 400 900
wait 1
tap-text VPN客户端
wait 2
shot $pictures/vpn.png
dump
back
wait 1
back
wait 1
join-wifi Sim-WiFi-B C8:EE:A6:20:30:41
wait 7
tap-id manageRouter
wait 1
tap-id adminPassword
type simadmin2
tap-id adminLogin
wait 4
tap-id home.grid.5
wait 4
tap-text 路由器信息
wait 2
shot $pictures/router_info_5g.png
dump
back
wait 1
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null) || {
  echo "a step of the walk failed:"; grep '^error' <<<"$out" || true; echo "$out" | tail -40; exit 1; }
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -80; exit 1; }; }
expect 'text="可以升级新的路由器系统啦"'
expect 'text="1.0.17.32508"'
expect 'text="修复已知问题"'
expect 'text="正在升级新的路由器系统..."'
expect 'text="正在重启路由器..."'
# What follows the mark (sed: a shell pattern over the whole output takes
# seconds of processor time).
settings=$(sed -n '/settings after the update/,$p' <<<"$out")
grep -qF 'text="当前版本:V1.0.17.32508"' <<<"$settings" || { echo "the settings list does not show the new version"; exit 1; }
expect 'text="宽带拨号上网(PPPoE)"'
expect 'text="IP地址和网关必须在同一网段"'
expect 'text="VPN客户端"'
expect 'VELKSSHViewController'
expect 'text="C8:EE:A6:10:20:32"'
expect 'text="路由器定时重启"'
expect 'text="星期三"'
expect 'VELKRouterInfo5GViewController'
for f in update_offer update_progress update_restart wan_chooser wan_static_refused vpn router_info router_info_5g \
         reboot reboot_weekday reboot_time; do
  [[ -s "$pictures/$f.png" ]] || { echo "no picture $f.png"; exit 1; }
done
echo "network and system settings walked; pictures in $pictures"
