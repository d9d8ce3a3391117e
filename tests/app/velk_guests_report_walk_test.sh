#!/usr/bin/env bash
# Touch-to-connect and the weekly report walked from a shell as a person
# walks them on the window page, with a picture of each state: the app
# centre's "Tesk上网" opens the start page; without an account turning on asks
# for the sign-in; signed in, it turns on and the guest list comes (the help
# pop-up first), with the friends the simulated router lets in over its
# clock, and its menu turns the feature off again (back on the start page). The
# weekly report (the home screen's report icon opens it) is shared; with
# the router offline for the cloud it shows its error. The speed-management
# list is drawn too.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

first="wait 4
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
advance 4
open VELKAppCenterViewController
advance 3
scroll 187 500 400
advance 1
tap-text Tesk上网
advance 2
shot $pictures/quicklink_start.png
dump
tap-id quicklink.start
advance 1
dump
tap-id orbAccount
type simuser
tap-id orbPassword
type simpass1
tap-id orbLogin
advance 8
tap-id bindStatusClose
advance 1
dump
tap-id quicklink.start
advance 3
shot $pictures/quicklink_help.png
dump
tap-id quicklink.help.close
advance 1
world advance 150
advance 6
shot $pictures/quicklink_list.png
dump
tap-id quicklink.menu
advance 1
shot $pictures/quicklink_menu.png
tap-id quicklink.menu.0
advance 4
shot $pictures/quicklink_off.png
dump
open VELKDevicesListViewController
advance 4
shot $pictures/speed_list.png
dump
open VELKWeeklyDataReportViewController
advance 6
shot $pictures/weekly_report.png
dump
tap-id weekly.share
advance 2
shot $pictures/weekly_report_share.png
dump
tap-text 取消
advance 1
world offline
open VELKWeeklyDataReportViewController
advance 6
shot $pictures/weekly_report_error.png
dump
quit
"
out=$(printf '%s' "$first" | "$velk" --script 2>/dev/null)
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -80; exit 1; }; }
expect 'VELKQuickLinkStartViewController appeared'
expect 'text="开启Tesk上网"'
expect 'VELKRemoteAccountLoginViewController'
expect 'VELKQuickLinkDeviceListViewController appeared'
expect 'text="把手机放在路由器上方'
grep -qE 'text="[1-9][0-9]*位朋友"' <<<"$out" || { echo "no friends counted"; echo "$out" | tail -60; exit 1; }
expect 'VELKDevicesListViewController appeared'
expect '台手机/电脑上网中'

expect 'VELKWeeklyDataReportViewController appeared'
expect '本周得分：92分'
expect 'text="快给小伙伴们分享一下"'
expect 'text="请检查网络连接，稍后重试！"'
for p in quicklink_start quicklink_help quicklink_list quicklink_menu quicklink_off speed_list weekly_report \
    weekly_report_share weekly_report_error; do
  [[ -s "$pictures/$p.png" ]] || { echo "no picture $p.png"; exit 1; }
done
echo "touch-to-connect, the weekly report and the speed-management list were walked and drawn"
