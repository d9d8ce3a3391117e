#!/usr/bin/env bash
# Pulls and slow swipes as a person makes them with a finger (or a mouse on
# the window page), with a picture of each state: the wireless relay's list
# whose scan failed is pulled down and scans again; the family-watch list's
# card opens its "取消关注" button under a slow sideways drag and the member
# goes; the add screen, pulled, offers the devices that came meanwhile.
set -euo pipefail
. "$(dirname "$0")/walk_lib.sh"
velk=$1
pictures=$2
mkdir -p "$pictures"
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

# A slow drag: the finger moves 10 points at a time.
slow_left() {
  printf 'drag-begin %s %s\n' "$1" "$2"
  for _ in $(seq 1 9); do printf 'drag-move 0 10\n'; done
  printf 'drag-end\n'
}

script="$login_a
world fail /app/igd_wisp/webs/wireless_sta_scan_show.cgi
open VELKAppCenterViewController
wait-for 20 无线中继
tap-text 无线中继
wait-for 20 获取网络列表失败，下拉刷新重试
advance 1
shot $pictures/pull_wisp_failed.png
echo -- wisp failed
dump
advance 11
drag-begin 187 300
drag-move -80
drag-move -80
shot $pictures/pull_wisp_pulling.png
drag-end
wait-for 20 Upstream-Home
advance 1
shot $pictures/pull_wisp_refreshed.png
echo -- wisp refreshed
dump
back
advance 1
world devices 3
scroll 187 400 600
tap-text 家人特别关注
wait-for 20 家人特别关注
advance 2
echo -- family list
dump
$(slow_left 300 149)
advance 1
shot $pictures/pull_family_card_open.png
tap-text 取消关注
wait-for 20 家里还没有手机/电脑设置为家人特别关注, 添加关注后可进行管理
advance 2
echo -- family unwatched
dump
tap-id family.add
wait-for 20 家中其他手机
advance 2
echo -- offer before
dump
world devices 6
scroll 187 300 -160
wait-for 20 家中其他手机
advance 3
shot $pictures/pull_family_add_refreshed.png
echo -- offer after
dump
quit
"
out=$(printf '%s\n' "$script" | "$velk" --script 2>/dev/null) || { echo "$out" | grep -n 'error:' | head; }
fail() { echo "$1"; echo "$out" | tail -120; exit 1; }
# Whether the part of the output after the mark shows the pattern.
shows() { sed -n "/^-- $1\$/,/^-- /p" <<<"$out" | grep -c -- "$2" >/dev/null; }
if grep -q 'error:' <<<"$out"; then fail "a command failed: $(grep -m1 'error:' <<<"$out")"; fi
shows 'wisp failed' 'VELKWISPNewViewController appeared open=yes auto=[a-z]* failed=yes' ||
  fail "the relay's failed scan did not show the failed state"
shows 'wisp refreshed' 'VELKWISPNewViewController appeared open=yes auto=[a-z]* failed=no status=[0-9]* networks=3' ||
  fail "the pull did not scan the upstream networks again"
shows 'wisp refreshed' 'VELKRefreshTableHeaderView.*refresh=normal' || fail "the relay's pull did not end"
grep -q 'ok: ScrollView offset=(86,0)' <<<"$out" || fail "the slow sideways drag did not open the card's button"
shows 'family unwatched' 'VELKFamilyWatchListViewController appeared' || fail "not back on the family list"
rows() {
  local part
  part=$(sed -n "/^-- $1\$/,/^-- /p" <<<"$out")
  grep -o 'TableView (.* rows=[0-9]*' <<<"$part" | grep -o 'rows=[0-9]*$' | tail -1 | cut -d= -f2
}
before=$(rows 'offer before') after=$(rows 'offer after')
[[ -n "$before" && -n "$after" && "$after" -gt "$before" ]] || fail "the pulled add screen offers $after devices, before $before"
expect_pictures "$pictures" pull_wisp_failed pull_wisp_pulling pull_wisp_refreshed pull_family_card_open pull_family_add_refreshed
echo "pulled the relay's list and the family-watch offer, and opened a card's button with a slow drag"
