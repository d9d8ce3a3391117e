#!/usr/bin/env bash
# The connected devices walked from a shell as a person walks them on the
# window page, with a picture of each state: the device list opened from the
# home screen's grid (the phone's own host first with "我的", a blocked host
# apart), a host's detail, a speed limit typed and confirmed, the rename
# overlay, blocking and unblocking, the list following a living world of 40
# hosts, the phone without network on the router's Wi-Fi (the home header and
# the list say so, and both come back with the network), a router that
# drips its device list a byte a second (the list says it is loading, then
# that the request timed out, never that no host is online), the notice
# once the phone leaves the router's Wi-Fi, and both lists (the device list
# and the speed list) following the phone off the Wi-Fi, back on it and onto
# another router's.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
# A fresh phone each run: the first start asks for the administrator password.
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
tap-id home.grid.0
wait 4
shot $pictures/device_list.png
dump
tap-text MacBook Pro
wait 4
shot $pictures/device_detail.png
tap-id device.downloadButton
wait 2
type 007
tap-id device.downloadButton
wait-for 30 7
dump
shot $pictures/device_detail_limited.png
tap-id device.rename
wait 1
shot $pictures/device_detail_rename.png
tap 5 600
wait 1
scroll 187 500 300
wait 1
tap-text 禁止上网
wait-for 30 允许上网
dump
shot $pictures/device_detail_blocked.png
tap-text 允许上网
wait-for 30 禁止上网
dump
back
wait 2
world devices 40
world on
wait 8
shot $pictures/device_list_living.png
dump
back
wait 2
offline
wait 4
echo -- offline home
dump
open VELKDeviceListNewViewController
wait 3
shot $pictures/device_list_offline.png
echo -- offline list
dump
online
wait 4
echo -- list online again
dump
back
wait 2
echo -- online again
dump
world spoil drip router /app/devices/webs/getdeviceslist.cgi
tap-id home.grid.0
sleep 2
echo -- dripping
dump
shot $pictures/device_list_dripping.png
sleep-for 60 网络请求超时
echo -- timed out
dump
shot $pictures/device_list_timed_out.png
world spoil none
back
wait 1
echo -- off the wifi
leave-wifi
wait 1
open VELKDeviceListNewViewController
wait 3
shot $pictures/device_list_notice.png
dump
join-wifi Sim-WiFi C8:EE:A6:10:20:31
wait 5
echo -- opened off the wifi, back on it
dump
leave-wifi
wait 2
echo -- shown, the wifi left
dump
shot $pictures/device_list_left_wifi.png
wait 30
echo -- shown, 30 s off the wifi
dump
join-wifi Sim-WiFi C8:EE:A6:10:20:31
wait 5
echo -- shown, the wifi joined again
dump
wait 30
echo -- shown, 30 s back on the wifi
dump
back
wait 2
open VELKDevicesListViewController
wait 4
echo -- speed list
dump
leave-wifi
wait 2
echo -- speed list, the wifi left
dump
shot $pictures/speed_list_left_wifi.png
join-wifi Sim-WiFi C8:EE:A6:10:20:31
wait 5
echo -- speed list, the wifi joined again
dump
join-wifi Sim-WiFi-B C8:EE:A6:20:30:41
wait 5
echo -- speed list, another router's wifi
dump
echo -- end
quit
"
status=0
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null) || status=$?
# A step that found nothing makes velk end with 1: say which.
[[ $status -eq 0 ]] || { echo "velk ended with $status:"; grep -n '^error' <<<"$out"; exit 1; }
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -80; exit 1; }; }
expect 'VELKDeviceListNewViewController appeared'
grep -qE 'text="共有[0-9]+台手机/电脑上网中"' <<<"$out" || { echo "no online count"; exit 1; }
expect 'text="共有8台手机/电脑上网中"'
expect 'text="共有1台手机/电脑被禁止上网"'
expect 'text="我的"'
expect 'text="7"'
# The toasts are the unit tests' to check; here the screen's own state.
states=$(grep -o 'VELKDeviceDetailViewController.*blocked=[01]' <<<"$out" | grep -o 'blocked=[01]' | uniq | tr '\n' ' ')
[[ "$states" == *"blocked=0 blocked=1 blocked=0 "* ]] || { echo "not blocked then unblocked: $states"; exit 1; }
section() { sed -n "/^-- $1\$/,/^-- /p" <<<"$out"; }
in_section() { grep -qF -- "$2" <<<"$(section "$1")" || { echo "$1: missing $2"; section "$1" | tail -60; exit 1; }; }
not_in_section() { ! grep -qF -- "$2" <<<"$(section "$1")" || { echo "$1: unexpected $2"; exit 1; }; }
# Offline on the router's Wi-Fi: the phone has no network, it has not left the Wi-Fi.
in_section 'offline home' 'text="当前手机处于不能上网状态"'
not_in_section 'offline home' 'text="请连接OrbCorvane器的无线网WiFi"'
in_section 'offline list' 'text="网络异常，请检查网络连接"'
not_in_section 'offline list' 'text="请将手机连接到OrbCorvane器WiFi连接后可管理网速"'
not_in_section 'offline list' 'text="家里还没有手机/电脑连上路由器连接后可管理网速"'
not_in_section 'online again' 'text="当前手机处于不能上网状态"'
in_section 'online again' 'text="当前网速"'
# The dripping router: loading, then the time-out; never a count of 0 shown
# (a view the dump marks hidden hides the views under it).
visible() { awk '{ match($0, /^ */); while (n > 0 && RLENGTH <= h[n]) n--; if ($0 ~ / hidden( |$)/) h[++n] = RLENGTH; else if (n == 0) print }'; }
dripping=$(section dripping | visible)
timed_out=$(section 'timed out' | visible)
grep -qF 'text="正在获取设备数据"' <<<"$dripping" || { echo "dripping: no loading state"; tail -60 <<<"$dripping"; exit 1; }
grep -qF 'text="网络请求超时"' <<<"$timed_out" || { echo "timed out: no time-out"; tail -60 <<<"$timed_out"; exit 1; }
! grep -qF '共有0台' <<<"$dripping$timed_out" || { echo "a count of 0 while the router drips"; exit 1; }
# The list opened offline shows the hosts by itself once the phone is online.
online_list=$(section 'list online again' | visible)
grep -qE 'text="共有[0-9]+台手机/电脑上网中"' <<<"$online_list" || { echo "online again: no hosts"; tail -60 <<<"$online_list"; exit 1; }
! grep -qF '网络异常' <<<"$online_list" || { echo "online again: the error stays"; exit 1; }
in_section 'off the wifi' 'text="请将手机连接到OrbCorvane器WiFi连接后可管理网速"'
# The lists follow the phone off the router's Wi-Fi and back: off it the
# notice and no host; back on it the hosts by themselves, polled again.
notice='text="请将手机连接到OrbCorvane器WiFi连接后可管理网速"'
hosts='text="共有[0-9]+台手机/电脑上网中"'
live() {
  local shown; shown=$(section "$1" | visible)
  grep -qE -- "$hosts" <<<"$shown" || { echo "$1: no hosts"; tail -60 <<<"$shown"; exit 1; }
  ! grep -qF -- "$notice" <<<"$shown" || { echo "$1: the notice stays"; exit 1; }
  grep -qE "$2 .*observing=1" <<<"$shown" || { echo "$1: not polling"; grep -F "$2" <<<"$shown"; exit 1; }
}
left() {
  local shown; shown=$(section "$1" | visible)
  grep -qF -- "$notice" <<<"$shown" || { echo "$1: no notice"; tail -60 <<<"$shown"; exit 1; }
  ! grep -qF -- '台手机/电脑上网中' <<<"$shown" || { echo "$1: hosts shown as connected"; exit 1; }
  grep -qE "$2 .*online=0 " <<<"$shown" || { echo "$1: hosts kept"; grep -F "$2" <<<"$shown"; exit 1; }
}
live 'opened off the wifi, back on it' VELKDeviceListNewViewController
left 'shown, the wifi left' VELKDeviceListNewViewController
left 'shown, 30 s off the wifi' VELKDeviceListNewViewController
live 'shown, the wifi joined again' VELKDeviceListNewViewController
live 'shown, 30 s back on the wifi' VELKDeviceListNewViewController
live 'speed list' VELKDevicesListViewController
left 'speed list, the wifi left' VELKDevicesListViewController
live 'speed list, the wifi joined again' VELKDevicesListViewController
left "speed list, another router's wifi" VELKDevicesListViewController
for p in device_list device_detail device_detail_limited device_detail_rename device_detail_blocked \
    device_list_living device_list_offline device_list_dripping device_list_timed_out device_list_notice \
    device_list_left_wifi speed_list_left_wifi; do
  [[ -s "$pictures/$p.png" ]] || { echo "no picture $p.png"; exit 1; }
done
echo "the device list and detail were walked and drawn"
