#!/usr/bin/env bash
# Push notifications walked from a shell: the phone registers with the
# simulated push service at start, signs in with the demo account (which
# registers its token for the account's routers), and the simulated router's
# world raises events that the cloud pushes: each card in turn with a picture,
# the guest's request allowed on its card, a hand-made payload, hostile
# payloads dropped, and the do-not-disturb screen from the settings row, after
# which a quiet-all-day window keeps the next event away.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

deep=$(printf '{"zavo":%.0s' $(seq 40))1$(printf '}%.0s' $(seq 40))
script="wait 2
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
wait 4
tap-text 暂不升级
wait 1
open VELKRemoteAccountLoginViewController
wait 0.5
tap-id orbAccount
type simuser
tap-id orbPassword
type simpass1
tap-id orbLogin
wait 6
tap-id bindStatusClose
wait 1
account
world event new-device
wait 2
shot $pictures/card_new_device.png
dump
tap-id pushKnown
wait 2
world event attack6
wait 2
shot $pictures/card_attack.png
dump
tap-id pushKnown
wait 2
world event child
wait 2
shot $pictures/card_child.png
dump
tap-id pushKnown
wait 2
world event family
wait 2
shot $pictures/card_family.png
dump
tap-id familyPush.known
wait 2
world usb out
wait 2
shot $pictures/card_usb.png
dump
tap-id usbWarning.known
wait 2
world event guest 5C:11:22:33:44:77
wait 3
shot $pictures/card_guest.png
dump
tap-id pushAllow
wait 0.5
dump
wait 3
push {\"zavo\":{\"type\":\"1\",\"rid\":\"x\",\"data\":{\"name\":[1],\"time\":{},\"ssid\":\"Hand-made\"}}}
wait 1
dump
tap-id pushKnown
wait 2
push {\"zavo\":{\"type\":99}}
push [1,2,3]
push $deep
push {\"zavo\":\"17\"}
open VELKSettingsViewController
wait 3
tap-text 消息推送
wait 2
shot $pictures/do_not_disturb.png
dump
tap-id pushMsgMode1
wait 3
shot $pictures/do_not_disturb_all_day.png
dump
world event new-device
wait 3
dump
quit"
out=$("$velk" --script <<<"$script" 2>&1) || true
printf "%s\n" "$out" >"$pictures/push_walk_output.txt"
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -120; exit 1; }; }
reject() { ! grep -qF -- "$1" <<<"$out" || { echo "unexpected: $1"; echo "$out" | tail -120; exit 1; }; }
expect 'ok pushed to 1 phone(s)'
expect 'text="新设备上线提醒"'
expect '于 '
expect '分上线'
expect 'text="WiFi安全防火墙提醒"'
expect '尝试多次连接您的网络，已将其拦截并拉入黑名单.'
expect 'text="儿童保护提醒"'
expect '尝试访问儿童黑网(钓鱼、欺诈网站), 已被拦截'
expect 'text="家人特别关注提醒"'
expect 'text="移动磁盘异常提醒"'
expect 'text="有朋友Tesk上网提醒"'
expect 'Tesk了您的路由器，想要连接您的WiFi,是否允许？'
expect '已经授权设备加入网络了！'
expect 'text="Hand-made"'
expect 'text="有新设备已上线"'
expect 'error: not JSON within 16 levels'
expect 'text="推送消息免打扰设置"'
expect 'text="只在夜间开启"'
expect 'ok pushed to 0 phone(s)'
reject 'Segmentation'
for shot in card_new_device card_attack card_child card_family card_usb card_guest do_not_disturb do_not_disturb_all_day; do
  [[ -s "$pictures/$shot.png" ]] || { echo "no picture $shot"; exit 1; }
done
echo "push walk: ok"
