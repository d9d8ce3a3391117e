#!/usr/bin/env bash
# The storage area walked as a person walks it on the window page, with a
# picture of each screen: signed in with the demo account, the app centre's
# "手机备份" opens the USB check on an unplugged disk; plugged in, the check
# sees the plug-in install and hands over to the four tabs. The phone photos
# (real thumbnails) are backed up into "/我的相册", the transfer tab shows the
# queue, the album opens with the photos now on the disk, the settings page
# opens its folder and partition choices, and the USB warning card closes.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
coproc VELK { "$velk" --script 2>/dev/null; }
# Copies of its pipes: the shell closes the coproc's own once the program
# has ended, which "quit" may do before its last lines are read.
exec {velk_in}>&"${VELK[1]}" {velk_out}<&"${VELK[0]}"
send() { printf '%s\n' "$@" >&"$velk_in"; }
matched=
await() {
  local line
  while IFS= read -r -t 90 line <&"$velk_out"; do
    printf '%s\n' "$line" >>"$out"
    if [[ "$line" =~ $1 ]]; then matched=$line; return 0; fi
  done
  echo "no line matching \"$1\"; the output so far:"; tail -60 "$out"; exit 1
}
shot() { send "shot $pictures/$1.png"; }
# The tab bar's items: their centres on a 375 x 667 screen.
tabs=642 tab1=140 tab2=234 tab3=328

send "wait 2" "tap-id joinRouter" "tap-id adminPassword" "type simadmin1" "tap-id adminLogin" "wait 3" \
  "wait-for 30 暂不升级" "tap-text 暂不升级" "wait 1"
send "open VELKRemoteAccountLoginViewController" "wait 0.5" "tap-id orbAccount"
send "type simuser" "tap-id orbPassword" "type simpass1" "tap-id orbLogin" "wait 6" "account"
await '^帐号: '

# The app centre's entry, with the disk unplugged: the check asks every 3 s.
# Pulling the disk out pushes the USB warning card to the phone; it is closed first.
send "tap-id bindStatusClose" "wait 1" "world usb out" "wait-for 20 移动磁盘异常提醒" "wait 1"
shot usb_warning_pushed
send "dump"
await 'id=usbWarning.known'

send "tap-text 知道了" "wait 1.5"
send "open VELKAppCenterViewController" "wait 1" "tap-text 手机备份" "wait 3" "dump"
await 'checkState=1'
shot usb_check_no_disk
send "world usb in" "advance 3" "wait 1" "dump"
await 'checkState=(0|3)'
shot usb_check_installing
send "advance 3" "wait 1" "advance 3" "wait 2" "dump"
await 'VELKPhonePhotoViewController appeared'
# The first opening shows the hint over the select button; a tap closes it.
send "dump"
await '选择手机中需要备份的照片'
shot phone_photos_hint
send "tap 200 400" "wait 1" "dump"
await 'VELKPhonePhotoViewController appeared'
shot phone_photos
# A photo opens full screen; its select button shows the bottom bar, its back
# arrow empties the selection again.
send "tap-id photo.0.0" "wait 1.5" "dump"
await 'VELKStoragePhotoBrowser appeared'
send "tap 343 42" "wait 1" "dump"
await 'VELKStoragePhotoBrowser appeared.*selected=1'
shot phone_photo_viewer
send "back" "wait 1" "dump"
await 'VELKPhonePhotoViewController appeared.*selected=0'
# Select every photo and back them up into the default album.
send "tap-text 选择" "tap-text 全选" "wait 0.5" "dump"
await 'VELKPhonePhotoViewController appeared.*selected=[1-9]'
shot phone_photos_selected
send "tap-id photo.backup" "wait 2" "dump"
await 'VELKPhonePhotoViewController appeared.*shown=0'
shot phone_photos_backed_up
send "tap $tab2 $tabs" "wait 3" "dump"
await 'VELKTaskListViewController appeared'
shot transfer_list
send "wait 5" "dump"
shot transfer_list_done
send "tap $tab1 $tabs" "wait 2" "dump"
await 'VELKRouterPhotoViewController appeared.*albums=[1-9]'
shot router_albums
send "tap-text 我的相册" "wait 4" "dump"
await 'VELKRouterPhotoDetailViewController appeared.*files=[1-9]'
shot album_detail
# A tap on a photo shows it full screen; a tap on a video its first frame.
send "tap-id detail.item.0" "wait 3" "dump"
await 'VELKStorage(BigImage|VideoPlayer)ViewController appeared.*state=shown'
shot album_detail_item_open
send "tap-id viewer.close" "wait 1" "dump"
await 'VELKRouterPhotoDetailViewController appeared'
send "tap-text 选择" "tap-text 全选" "wait 0.5" "dump"
await 'VELKRouterPhotoDetailViewController appeared.*mode=select'
shot album_detail_select
send "tap-text 取消" "back" "wait 1"
send "tap $tab3 $tabs" "wait 3" "dump"
await 'VELKStorageMoreViewController appeared'
shot storage_settings
send "tap-text 备份分区" "wait 1" "dump"
await 'VELKStoragePartitionListViewController appeared'
shot partition_choice
send "back" "wait 1" "tap-id more.cloudSwitch" "wait 2" "dump"
await 'VELKStorageCloudPathViewController appeared'
shot cloud_folder_choice
send "back" "wait 1"
# A picture that cannot be loaded, and a player without a stream.
send "open VELKStorageBigImageViewController" "wait 1" "dump"
await 'VELKStorageBigImageViewController appeared.*state=failed'
shot big_image_failed
send "tap-id viewer.close" "wait 1"
send "open VELKStorageVideoPlayerViewController" "wait 1" "dump"
await 'VELKStorageVideoPlayerViewController appeared.*state=failed'
shot video_player_failed
send "tap-id viewer.close" "wait 1"
send "open VELKUSBWarningPushViewController" "wait 1" "dump"
await 'USB移动磁盘被异常拔出'
shot usb_warning
send "tap-id usbWarning.known" "wait 1" "dump" "quit"
await 'VELKStorageMoreViewController appeared'
wait
