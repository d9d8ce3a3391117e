#!/usr/bin/env bash
# The Wi-Fi timer, the guest network and the indicator-light schedule walked
# from the app centre as a person walks them on the window page, with a
# picture of each screen in its main states: the owner signs in, enables the
# Wi-Fi timer (the simulated router's Wi-Fi goes off at 23:00 of its clock and
# the phone loses it), opens the guest network (two guests join as bubbles,
# the count runs out and the network closes), and switches the lights' schedule.
# The phone's own clock reads about 02:00 (a time zone chosen for the run), in
# the timer's off period: switching the timer on and changing its times warn
# that the Wi-Fi would go off at once, and the warning is confirmed.
# After the window has come up, "advance" moves the clock: every step waits for
# its requests, however loaded the machine.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
# A fresh phone each run: the first start asks for the administrator password.
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

script="wait 4
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
advance 4
wait-for 30 暂不升级
tap-text 暂不升级
wait 1
world time 12:00
$sign_in
advance 6
open VELKAppCenterViewController
advance 3
tap-text WiFi定时开关
advance 2
shot $pictures/wifi_timer.png
dump
tap-id timerSwitch
advance 1
tap-text 继续启用
advance 2
shot $pictures/wifi_timer_on.png
tap-id offTime
advance 1
shot $pictures/time_picker.png
tap-id minute+2
tap-id minute+2
tap-id pickerConfirm
advance 1
tap-text 继续启用
advance 2
shot $pictures/wifi_timer_changed.png
dump
world time 22:59
world advance 360
world
advance 2
shot $pictures/wifi_timer_off_period.png
world time 06:59
world advance 300
world
advance 3
back
advance 1
scroll 187 400 600
advance 1
tap-text 访客网络
advance 2
shot $pictures/guest_closed.png
tap-id guestRing
advance 2
world advance 20
advance 6
advance 1
shot $pictures/guest_open.png
dump
advance 120
advance 1
shot $pictures/guest_after_count.png
dump
back
advance 1
scroll 187 400 600
advance 1
tap-text 指示灯开关设置
advance 2
shot $pictures/led.png
tap-id ledSwitch
advance 2
shot $pictures/led_off.png
dump
back
open VELKWiFiTimerViewController
advance 2
shot $pictures/wifi_timer_base.png
dump
quit
"
# UTC+offset (POSIX writes it with the sign turned) such that the local hour is 02.
offset=$(( (2 - 10#$(date -u +%H) + 24) % 24 ))
out=$(printf '%s' "$script" | TZ="VLK-$offset" "$velk" --script 2>/dev/null) || {
  echo "a step of the walk failed:"; grep '^error' <<<"$out" || true; echo "$out" | tail -40; exit 1; }
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -80; exit 1; }; }
expect 'VELKNewApTimerViewController'
expect 'off=23:04'
expect '"wifi":"off"'
expect '"wifi":"on"'
expect 'VELKGuestModeViewController'
expect 'text="Galaxy S21"'
expect 'text="iPad Air"'
expect 'open=no'
expect 'VELKLedLightSettingViewController'
expect 'VELKWiFiTimerViewController'
expect_pictures "$pictures" wifi_timer wifi_timer_on time_picker wifi_timer_changed wifi_timer_off_period guest_closed guest_open \
  guest_after_count led led_off wifi_timer_base
echo "Wi-Fi timer, guest network and indicator lights walked; pictures in $pictures"
