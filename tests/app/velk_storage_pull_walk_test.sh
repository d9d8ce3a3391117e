#!/usr/bin/env bash
# The storage area as a person first meets it, with a picture of each state:
# the phone's photos refused (the privacy switch off) show the no-access
# notice; with access given, a pull on the grid loads them, and a photo taken
# while the area is open shows after the next pull. The router's album on a
# new disk opens its picture and its video, which are real.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"
library="${VELK_HOME:-$HOME/.local/share/velk}/PhotoLibrary"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
coproc VELK { "$velk" --script 2>/dev/null; }
# Copies of its pipes: the shell closes the coproc's own once the program
# has ended, which "quit" may do before its last lines are read.
exec {velk_in}>&"${VELK[1]}" {velk_out}<&"${VELK[0]}"
send() { printf '%s\n' "$@" >&"$velk_in"; }
await() {
  local line
  while IFS= read -r -t 90 line <&"$velk_out"; do
    printf '%s\n' "$line" >>"$out"
    [[ "$line" == error:* ]] && { echo "a command failed: $line"; tail -60 "$out"; exit 1; }
    if [[ "$line" =~ $1 ]]; then return 0; fi
  done
  echo "no line matching \"$1\"; the output so far:"; tail -80 "$out"; exit 1
}
shot() { send "shot $pictures/$1.png"; }
# The tab bar's items: their centres on a 375 x 667 screen.
tabs=642 tab1=140

send "wait-for 30 立即管理" "tap-id joinRouter" "tap-id adminPassword" "type simadmin1" "tap-id adminLogin" \
  "wait-for 30 暂不升级" "tap-text 暂不升级" "advance 1"
# The storage area is for a signed-in account that holds the router.
send "open VELKRemoteAccountLoginViewController" "advance 1" "tap-id orbAccount" "type simuser" "tap-id orbPassword" \
  "type simpass1" "tap-id orbLogin" "wait-for 20 登录成功" "tap-id bindStatusClose" "advance 1" "echo -- logged in"
await '^-- logged in$'

# The privacy switch is off: the first load is refused.
send "photos deny" "open VELKAppCenterViewController" "wait-for 20 手机备份" "tap-text 手机备份"
for _ in 1 2 3 4 5; do send "advance 3"; done
send "wait-for 20 选择手机中需要备份的照片，让路由器帮您好好保存吧" "tap 200 400" \
  "wait-for 20 无相册访问权限,请在设置>隐私>照片中开启" "advance 1" "echo -- refused"
await '^-- refused$'
shot storage_pull_no_access
# Access given: a pull over the notice loads the photos.
send "photos allow" "scroll 187 400 -160" "wait-for 20 全部(4)" "advance 1" "echo -- loaded" "dump"
await '^-- loaded$'
await 'VELKRefreshTableHeaderView.*refresh=normal'
shot storage_pull_loaded
# A photo taken now shows after the next pull, not before.
cp "$library/IMG_0001.JPG" "$library/IMG_0100.JPG"
send "advance 2" "echo -- before the pull" "dump"
await '^-- before the pull$'
send "scroll 187 400 -160" "wait-for 20 全部(5)" "advance 1" "echo -- pulled again"
await '^-- pulled again$'
shot storage_pull_new_photo

# The album of the new disk: its picture and its video open.
send "tap $tab1 $tabs" "wait-for 20 我的相册" "tap-text 我的相册" "advance 1" "advance 1" "dump"
await 'VELKRouterPhotoDetailViewController appeared.*files=2'
# The download and the decoding are work in flight: advance waits for them.
send "tap-id detail.item.0" "advance 1" "advance 1" "echo -- first item" "dump"
await '^-- first item$'
await 'VELKStorage(BigImage|VideoPlayer)ViewController appeared.*state=shown'
shot storage_album_first
send "tap-id viewer.close" "advance 1" "tap-id detail.item.1" "advance 1" "advance 1" "echo -- second item" "dump"
await '^-- second item$'
await 'VELKStorage(BigImage|VideoPlayer)ViewController appeared.*state=shown'
shot storage_album_second
send "tap-id viewer.close" "advance 1" "quit"
wait
grep -q 'text="全部(4)"' <(sed -n '/^-- before the pull$/,$p' "$out") || { echo "the new photo showed before a pull"; exit 1; }
for p in storage_pull_no_access storage_pull_loaded storage_pull_new_photo storage_album_first storage_album_second; do
  [[ -s "$pictures/$p.png" ]] || { echo "no picture $p"; exit 1; }
done
echo "the phone's photos loaded again on a pull, and the new disk's album opened its picture and video"
