#!/usr/bin/env bash
# Journeys where something arrives on its own while the person is busy, and
# where a read fails, walked from a shell as a person walks them on the
# window page, on the application's clock:
# - a watched family device comes on line while the Wi-Fi name and password
#   are being saved: the save goes through with its restart wait, and only
#   then does the card come, naming the device as the device list does;
# - the guest network names every guest as the device list would: one the
#   identification knows only by its maker by the maker's name, one with no
#   name that it does not know "家里的手机";
# - with the phone offline on the router's Wi-Fi, the device list says that
#   the phone has no network, neither that no device is connected to the
#   router nor to join the Wi-Fi it is on.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
# A fresh phone each run: the first start asks for the administrator password.
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

redmi=28:6C:07:00:00:02  # the router's host "android-5f2c-3", a Redmi Note 11
script="advance 2
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
advance 4
wait-for 30 暂不升级
tap-text 暂不升级
advance 1
open VELKRemoteAccountLoginViewController
advance 1
tap-id orbAccount
type simuser
tap-id orbPassword
type simpass1
tap-id orbLogin
advance 6
tap-id bindStatusClose
advance 2
open VELKSettingsViewController
advance 3
tap-text 无线设置
advance 1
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
tap-id modifyWiFi
world event family $redmi
advance 1
echo -- saving
dump
wait-for 30 正在应用Wi-Fi设置
echo -- restart wait
dump
shot $pictures/busy_restart_wait.png
advance 12
wait-for 30 家人特别关注提醒
echo -- card
dump
shot $pictures/busy_family_card.png
router
tap-id familyPush.known
advance 2
open VELKGuestModeViewController
advance 3
tap-id guestRing
advance 2
world advance 50
advance 6
echo -- guests
dump
shot $pictures/busy_guests.png
back
advance 2
offline
open VELKDeviceListNewViewController
advance 3
echo -- offline list
dump
shot $pictures/busy_list_offline.png
quit
"
status=0
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null) || status=$?
printf '%s\n' "$out" >"$pictures/busy_cards_walk_output.txt"
[[ $status -eq 0 ]] || { echo "velk ended with $status:"; grep -n '^error' <<<"$out"; exit 1; }
section() { sed -n "/^-- $1\$/,/^-- /p" <<<"$out"; }
expect() { grep -qF -- "$2" <<<"$1" || { echo "missing: $2"; echo "$1" | tail -60; exit 1; }; }
reject() { ! grep -qF -- "$2" <<<"$1" || { echo "unexpected: $2"; echo "$1" | tail -60; exit 1; }; }
expect "$out" 'ok pushed to 1 phone(s)'
# The card waits through the save and its restart wait.
reject "$(section saving)" '家人特别关注提醒'
reject "$(section 'restart wait')" '家人特别关注提醒'
expect "$(section 'restart wait')" 'text="正在应用Wi-Fi设置"'
# Then it comes, naming the device as the device list does; the phone is on the renamed network.
card=$(section card)
expect "$card" '您关注的 Redmi Note 11 '
reject "$card" 'android-5f2c-3'
expect "$card" 'Wi-Fi: Home_5G'
# The guest known only by its maker goes by the maker's name; the one the
# router gives no name and the identification does not know by the device
# list's name for such a host.
expect "$(section guests)" 'text="小米"'
reject "$(section guests)" 'android-9c20'
expect "$(section guests)" 'text="家里的手机"'
# Offline: the phone has no network; not an empty router, not a Wi-Fi to join.
offline=$(section 'offline list')
reject "$offline" '家里还没有手机/电脑连上路由器'
reject "$offline" '请将手机连接到OrbCorvane器WiFi连接后可管理网速'
expect "$offline" 'text="网络异常，请检查网络连接"'
for p in busy_restart_wait busy_family_card busy_guests busy_list_offline; do
  [[ -s "$pictures/$p.png" ]] || { echo "no picture $p.png"; exit 1; }
done
echo "busy screens and failed reads walked; pictures in $pictures"
