#!/usr/bin/env bash
# The Wi-Fi settings walked from a shell as a person walks them on the window
# page, with a picture of each screen in its main states: the name and
# password from the settings row (the strength as typed, the restart wait,
# the phone back on the renamed network), the radio power and the channel
# optimiser from the app centre, the 2.4 GHz optimiser with one neighbour on
# channel 6, the manual choice of a band's channel, and the dual-band pages.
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
open VELKSettingsViewController
wait 3
tap-text 无线设置
wait 1
shot $pictures/wifi_name.png
tap-id wifiName
backspace
backspace
backspace
backspace
backspace
backspace
backspace
backspace
type Home_5G
tap-id wifiPassword
type Abcd1234
shot $pictures/wifi_name_typed.png
dump
tap-id modifyWiFi
wait 2
shot $pictures/wifi_restart_wait.png
dump
wait 10
dump
open VELKAppCenterViewController
wait 4
tap-text 信号强度调节
wait 2
shot $pictures/radio_power.png
tap 187 588
wait 1
shot $pictures/radio_power_healthy.png
dump
back
wait 1
world neighbours 6:-50
tap-text WiFi信道优化
wait 2
shot $pictures/channel_24.png
dump
tap-text 信道11
wait 1
shot $pictures/channel_24_ask.png
tap-text 暂不重启
back
wait 1
open VELKWiFiChnnelSetting5GViewController
wait 1
shot $pictures/channel_dual_idle.png
tap-id scanChannels
wait 2
shot $pictures/channel_dual_result.png
dump
tap-text 2.4G信道6的网速
wait 1
shot $pictures/channel_manual.png
dump
back
wait 1
back
open VELKWiFiSetting24And5GViewController
wait 2
shot $pictures/wifi_dual_band.png
dump
open VELKWiFiSetting5GViewController
wait 1
shot $pictures/wifi_dual_band_layout.png
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -120; exit 1; }; }
expect 'VELKWiFiSettingViewController appeared'
expect 'text="密码强度：强"'
expect 'text="正在应用Wi-Fi设置"'
expect 'VELKHomeViewController appeared state=0'
expect 'text="Home_5G"'
expect 'VELKRadioPowerAdjustViewController appeared'
expect 'position=1'
expect 'VELKWiFiChnnelSetting5GViewController appeared scanState=1'
expect 'VELKWiFiChannelDetail5GViewController appeared'
expect 'text="手动选择2.4GWiFi信道"'
expect 'VELKWiFiChannelSettingViewController appeared'
expect 'text="信道5"'
expect 'VELKWiFiSetting24And5GViewController appeared'
expect 'text="Sim-WiFi-5G"'
for f in wifi_name wifi_name_typed wifi_restart_wait radio_power radio_power_healthy channel_dual_idle \
    channel_dual_result channel_manual channel_24 channel_24_ask wifi_dual_band wifi_dual_band_layout; do
  [[ -s "$pictures/$f.png" ]] || { echo "no picture $f.png"; exit 1; }
done
echo "Wi-Fi name and password, radio power and channels walked; pictures in $pictures"
