#!/usr/bin/env bash
# A person managing router A on its Wi-Fi without an account, as on the
# window page:
# 1. The features that need an account (the Wi-Fi timer's switch, "开启Tesk上网",
#    a do-not-disturb mode) open the sign-in with their reason as its
#    introduction above the inputs; the weekly report comes without an account.
# 2. The settings' restart: the router is away for about the minute the wait
#    tells of, and the wait ends saying the router is back.
# 3. A factory reset confirmed right after that restart (the router forgot the
#    login meanwhile) starts at the first confirm; its wait ends saying so.
set -euo pipefail
velk=$1
. "$(dirname "$0")/walk_lib.sh"
walk_home

section() { sed -n "/^-- $2\$/,/^-- /p" <<<"$1"; }
# The reason stands on the sign-in screen as its introduction, between its
# head picture and its inputs (so it neither lies beneath the screen nor over
# its login button), and only there.
reason_on_sign_in() {
  local part=$1 reason=$2 at head account
  at=$(grep -nF -- "$reason" <<<"$part" | tail -1 | cut -d: -f1)
  head=$(grep -nF -- 'image=account_head' <<<"$part" | tail -1 | cut -d: -f1)
  account=$(grep -nF -- 'id=orbAccount' <<<"$part" | tail -1 | cut -d: -f1)
  [[ -n "$at" ]] || { echo "no reason \"$reason\":"; tail -60 <<<"$part"; exit 1; }
  [[ -n "$head" && -n "$account" ]] || { echo "the sign-in did not open:"; tail -60 <<<"$part"; exit 1; }
  ((head < at && at < account)) || { echo "the reason \"$reason\" is not the sign-in's introduction"; tail -60 <<<"$part"; exit 1; }
  (($(grep -cF -- "$reason" <<<"$part") == 1)) || { echo "the reason \"$reason\" shows twice"; tail -60 <<<"$part"; exit 1; }
}

out=$(printf '%s\n' "wait-for 60 立即管理
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
advance 4
wait-for 30 暂不升级
tap-text 暂不升级
advance 1
open VELKWiFiTimerViewController
advance 2
tap-id timerSwitch
advance 0.3
tap-text 继续启用
advance 0.6
echo -- timer
dump
echo -- end
back
advance 1
open VELKQuickLinkStartViewController
advance 2
tap-id quicklink.start
advance 0.6
echo -- tesk
dump
echo -- end
back
advance 1
open VELKPushMsgManageViewController
advance 2
tap-id pushMsgMode1
advance 0.6
echo -- dnd
dump
echo -- end
back
advance 1
open VELKWeeklyDataReportViewController
advance 2
wait-for 30 快给小伙伴们炫耀一下！
echo -- report
dump
echo -- end
back
advance 1
open VELKSettingsViewController
advance 2
tap-text 重启路由器
advance 0.5
tap-text 继续重启
advance 1
echo -- restarting
dump
echo -- end
advance 54
echo -- at 55 s
world
advance 10
echo -- at 65 s
world
advance 83
wait-for 20 路由器重启完成
echo -- restarted
dump
echo -- end
advance 3
tap-text 恢复出厂设置
advance 0.5
tap-text 恢复出厂设置
advance 2
wait-for 15 路由器重启中...
echo -- reset
dump
echo -- end
advance 146
wait-for 20 路由器已恢复出厂设置
echo -- reset over
quit" | "$velk" --script 2>/dev/null || true)
printf '%s\n' "$out" >"$VELK_HOME/walk-output.txt"

# 1. The reasons are shown on the sign-in; the report comes without an account.
reason_on_sign_in "$(section "$out" timer)" "需要绑定到Orb帐户才能设置"
reason_on_sign_in "$(section "$out" tesk)" "开启Tesk需要登录Orb帐号"
reason_on_sign_in "$(section "$out" dnd)" "消息免打扰管理需要登录Orb帐号"
report=$(section "$out" report)
expect_in "$report" "VELKWeeklyDataReportViewController"
forbid_in "$report" "请检查网络连接，稍后重试！"
forbid_in "$out" "error: nothing showed \"快给小伙伴们炫耀一下！\""

# 2. The restart: away for about a minute, then the wait ends with its word.
expect_in "$(section "$out" restarting)" 'text="路由器重启中..."'
expect_in "$(sed -n '/^-- at 55 s$/,/^-- at 65 s$/p' <<<"$out")" '"restarting":true'
forbid_in "$(sed -n '/^-- at 65 s$/,/^-- restarted$/p' <<<"$out")" '"restarting"'
forbid_in "$out" "error: nothing showed \"路由器重启完成\""
forbid_in "$(section "$out" restarted)" 'text="路由器重启中..."'

# 3. The factory reset starts at the first confirm, and its wait ends with its word.
forbid_in "$out" "error: nothing showed \"路由器重启中...\""
expect_in "$(section "$out" reset)" 'text="路由器重启中..."'
forbid_in "$out" "error: nothing showed \"路由器已恢复出厂设置\""
expect_in "$out" "-- reset over"
echo "signed out the reasons show on the sign-in and the report comes; a restart's wait ends saying so; a reset right after it starts at once"
