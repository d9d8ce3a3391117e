#!/usr/bin/env bash
# The setup wizard walked from a shell as a person walks it on the window
# page, with a picture of each page in its main states.
# 1. Router A fresh from the box behind a dial-up line: welcome, the
#    detection (the query at 6 s), the PPPoE form, the online test, the
#    result page with its countdown, the Wi-Fi name and password, the restart
#    wait and completion; the router then answers as set up and is offered
#    for its administrator login.
# 2. A person resets router A from the settings and sets it up again; the
#    router, no longer managed since it answered as fresh, is offered for
#    its login once set up, and managed with the new password (the one the
#    wizard set, remembered).
# 3. A wrong PPPoE password: the error page with its help page and the
#    hotline pop-up; no cable: the error page of an unplugged cable, and the
#    test passes once the cable is in.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
home=${VELK_HOME:-}
fresh_home() { [[ -n "$home" ]] && rm -rf "$home"; return 0; }
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -120; exit 1; }; }
forbid() { ! grep -qF -- "$1" <<<"$out" || { echo "unexpected: $1"; echo "$out" | tail -120; exit 1; }; }
erase8="backspace
backspace
backspace
backspace
backspace
backspace
backspace
backspace"

# ---- 1. from the box, behind a dial-up line ----
fresh_home
script="world fresh
world upstream pppoe
wait-for 30 立即设置，两步上网
shot $pictures/wizard_welcome.png
dump
tap-id wizard.start
wait 1
shot $pictures/wizard_detection.png
dump
advance 5.5
echo before-query
advance 1
wait 1
shot $pictures/wizard_wan_pppoe.png
dump
tap-text 动态IP上网
wait 1
shot $pictures/wizard_wan_dynamic.png
tap-text 静态IP上网
wait 1
shot $pictures/wizard_wan_static.png
tap-text 宽带PPPoE
tap-id wizard.go.1000
dump
tap-id wizard.pppoeAccount
type simisp
tap-id wizard.pppoePassword
type isp12345
tap-id wizard.go.1000
wait 1
shot $pictures/wizard_online_test.png
dump
advance 16
wait 1
shot $pictures/wizard_wan_result.png
dump
advance 5
wait 1
tap-id wizard.ssid
$erase8
type HomeNet
tap-id wizard.wifiPassword
type Newpass123
shot $pictures/wizard_wifi.png
dump
tap-id wizard.wifiNext
wait 2
shot $pictures/wizard_restart_wait.png
dump
advance 31
wait 1
shot $pictures/wizard_complete.png
dump
tap-id wizard.manage
wait-for 30 立即管理
targets
world
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect 'id=wizard.start'
expect 'text="立即设置，两步上网"'
expect 'text="检测宽带上网方式中"'
expect 'text="宽带PPPoE"'
expect 'text="请输入宽带帐号和密码"'
expect 'text="正在检测宽带是否联网"'
expect 'text="可以正常上网了"'
expect 'text="WiFi名称与密码设置"'
expect 'text="密码强度： 强"'
expect 'text="正在设置路由器管理密码"'
expect 'text="路由器重启完成"'
# The wizard has closed, and the router, now set up, is offered for its login.
expect 'id=manageRouter'
expect 'in=VELKNewRouterPopViewController'
forbid 'in=VELKPopViewController'
expect_pictures "$pictures" wizard_welcome wizard_detection wizard_wan_pppoe wizard_wan_dynamic wizard_wan_static wizard_online_test \
    wizard_wan_result wizard_wifi wizard_restart_wait wizard_complete

# ---- 2. reset from the settings, set up again, managed with the new password ----
fresh_home
script="world upstream pppoe
$login_a
open VELKSettingsViewController
wait 2
tap-text 恢复出厂设置
wait 1
tap-text 恢复出厂设置
wait 2
advance 160
wait 3
back
wait 2
advance 20
wait-for 30 立即设置，两步上网
targets
tap-id wizard.start
advance 7
wait 1
tap-text 宽带PPPoE
tap-id wizard.pppoeAccount
type simisp
tap-id wizard.pppoePassword
type isp12345
tap-id wizard.go.1000
wait 1
advance 21
wait 1
tap-id wizard.ssid
$erase8
type HomeNet
tap-id wizard.wifiPassword
type Newpass123
tap-id wizard.wifiNext
wait 2
advance 31
wait 1
tap-id wizard.manage
wait 3
advance 15
wait-for 30 立即管理
targets
tap-id manageRouter
wait 5
targets
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect 'wizard.start text="立即设置，两步上网"'
expect 'id=manageRouter text="立即管理"'
expect 'id=home.ssid text="HomeNet" in=VELKHomeViewController'

# ---- 3. a wrong PPPoE password with the help page and the hotlines; no cable ----
fresh_home
script="world fresh
world upstream pppoe
wait-for 30 立即设置，两步上网
tap-id wizard.start
advance 7
wait 1
tap-id wizard.pppoeAccount
type simisp
tap-id wizard.pppoePassword
type wrongpwd
tap-id wizard.go.1000
wait 1
advance 16
wait 1
shot $pictures/wizard_error_account.png
dump
tap-text 上不了网怎么办?
wait 1
shot $pictures/wizard_help.png
dump
tap-id wizard.helpBack
wait 1
tap-id wizard.errBack
wait 1
tap-text 忘记宽带帐号密码？
wait 1
shot $pictures/wizard_hotlines.png
dump
targets
tap 324 123
wait 1
world upstream none
tap-id wizard.pppoePassword
$erase8
type isp12345
tap-id wizard.go.1000
wait 1
advance 6
wait 1
shot $pictures/wizard_error_cable.png
dump
world upstream pppoe
tap-id wizard.retry
wait 1
advance 16
wait 1
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect 'text="宽带帐号或密码错误"'
expect 'text="路由器无法上网的解决办法"'
expect 'text="010-84603993"'
expect 'in=VELKRouterInitForgotPswViewController'
expect 'text="网线未插好"'
expect 'text="已插好网线，再试一次"'
expect 'text="可以正常上网了"'
expect_pictures "$pictures" wizard_error_cable wizard_error_account wizard_help wizard_hotlines
echo "setup wizard walked; pictures in $pictures"
