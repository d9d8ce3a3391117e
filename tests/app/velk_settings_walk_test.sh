#!/usr/bin/env bash
# The settings, About, feedback, app centre and share sheet walked from a
# shell as a person walks them on the window page, with a picture of each
# screen: the share sheet hands a web page to the messaging service's app
# (the kit's stand-in), whose failed reply shows on the window; the restart
# asks, shows the waiting screen and takes the simulated router away.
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
open VELKAboutViewController
wait 1
shot $pictures/about.png
dump
back
open VELKFeedbackViewController
wait 1
shot $pictures/feedback.png
back
open VELKAppCenterViewController
wait 5
shot $pictures/app_center.png
dump
back
open KZShareCommonViewController
wait 1
shot $pictures/share_sheet.png
tap-text 微信朋友
wait 2
share
share answer messaging -1
wait 0.5
dump
share installed messaging no
open KZShareCommonViewController
wait 1
tap-text 微信朋友
wait 0.3
shot $pictures/share_refused.png
dump
tap-text 取消
wait 1
open VELKSettingsViewController
wait 4
shot $pictures/settings.png
dump
tap-text 重启路由器
wait 1
tap-text 继续重启
wait 4
shot $pictures/settings_restart.png
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -80; exit 1; }; }
expect 'text="v'
expect '已安装'
expect 'pending webpage "我家的WiFi周报" https://127.0.0.1/client_transcriptst.html'
expect 'text="微信分享失败"'
expect 'text="您未安装微信或微信版本过低，不支持微信分享！"'
expect 'VELKSettingsViewController'
expect 'text="重启路由器"'
expect 'text="路由器重启中..."'
for f in about feedback app_center share_sheet share_refused settings settings_restart; do
  [[ -s "$pictures/$f.png" ]] || { echo "no picture $f.png"; exit 1; }
done
echo "settings, About, feedback, app centre and share sheet walked; pictures in $pictures"
