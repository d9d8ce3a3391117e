#!/usr/bin/env bash
# A person managing router A on its Wi-Fi confirms a factory reset in the
# settings and leaves before the wait ends; whichever way they leave, the
# router comes back fresh and is met as a fresh router: its set-up wizard is
# offered, never the administrator login (whose remembered password a reset
# router refuses).
# 1. The back arrow at once, the router's answer held 3 s on its way (once
#    the answer has come, the wait covers the settings: no way back there).
# 2. The whole wait on the settings, then home.
# 3. The restart left the same way: the router is back, managed as before,
#    with neither a login nor the wizard.
# 4. The login pop-up closed on the Wi-Fi of a router reset meanwhile: the
#    wizard is offered, not only a home screen asking for the router's Wi-Fi.
set -euo pipefail
velk=$1
. "$(dirname "$0")/walk_lib.sh"
walk_home

welcome="立即设置，两步上网"
router_a="路由器: C8:EE:A6:10:20:31 本地 在线"

# walk NAME HELD_PATH COMMANDS: one run in a data folder of its own (NAME in
# the walk's folder, its output beside it); the router's answers to HELD_PATH
# (none when empty) come 3 s late. Prints what the run printed.
walk() {
  local name=$1 held=$2 commands=$3 home="$VELK_HOME/$1" line router pid
  mkdir -p "$home"
  coproc VELK { VELK_HOME="$home" "$velk" --script 2>"$home/stderr.txt"; }
  # Copies of the pipes: the shell closes the coproc's own once the program
  # has ended, which its "quit" may do before its last lines are read.
  local in out
  exec {in}>&"${VELK[1]}" {out}<&"${VELK[0]}"
  pid=$VELK_PID
  printf 'echo ready\n' >&"$in"
  while IFS= read -r -t 120 line <&"$out"; do [[ "$line" == ready ]] && break; done
  if [[ -n "$held" ]]; then
    router=$(grep -o 'router-a http://[0-9.:]*' "$home/stderr.txt" | cut -d' ' -f2)
    [[ -n "$router" ]] || { echo "no simulated router:"; cat "$home/stderr.txt"; exit 1; }
    curl -sf -H 'X-Velk: 1' -d "{\"server\": \"router\", \"path\": \"$held\", \"kind\": \"delay\", \"seconds\": 3, \"times\": 1}" \
      "$router/__sim/fault" >/dev/null || { echo "the simulator took no fault"; exit 1; }
  fi
  printf '%s\nquit\n' "$commands" >&"$in"
  while IFS= read -r line <&"$out"; do printf '%s\n' "$line"; done >"$VELK_HOME/walk-$name.txt"
  wait "$pid" 2>/dev/null || true
  exec {in}>&- {out}<&-
  cat "$VELK_HOME/walk-$name.txt"
}

# What the person sees once the router is back: the wizard offered, no login.
met_fresh() {
  local name=$1 out=$2 after
  forbid_in "$out" "error: nothing showed \"$welcome\""
  after=$(sed -n '/^-- back$/,$p' <<<"$out")
  expect_in "$after" "id=wizard.start"
  forbid_in "$after" "id=adminPassword"
  echo "$name: the reset router's set-up is offered"
}

confirm_reset="open VELKSettingsViewController
advance 2
tap-text 恢复出厂设置
advance 0.5
tap-text 恢复出厂设置"
back_home="wait-for 100 $welcome
echo -- back
dump"

# ---- 1. the back arrow at once ----
out=$(walk at-once /router/RestoreDefault.cgi "$login_a
$confirm_reset
back
advance 1
echo -- left
dump
$back_home")
expect_in "$(sed -n '/^-- left$/,/^-- back$/p' <<<"$out")" 'text="路由器恢复出厂设置中..."'
met_fresh "back at once" "$out"

# ---- 2. the whole wait on the settings, then home ----
out=$(walk whole-wait "" "$login_a
$confirm_reset
advance 2
wait-for 20 路由器重启中...
advance 150
wait-for 20 路由器已恢复出厂设置
back
advance 1
$back_home")
met_fresh "the whole wait" "$out"

# ---- 3. the restart left at once: managed as before ----
out=$(walk restart /router/reboot.cgi "$login_a
open VELKSettingsViewController
advance 2
tap-text 重启路由器
advance 0.5
tap-text 继续重启
back
advance 1
echo -- left
dump
advance 90
echo -- back
router
dump")
expect_in "$(sed -n '/^-- left$/,/^-- back$/p' <<<"$out")" 'text="路由器重启中..."'
after=$(sed -n '/^-- back$/,$p' <<<"$out")
expect_in "$after" "$router_a"
forbid_in "$after" "id=adminPassword"
forbid_in "$after" "id=wizard.start"
echo "the restart left at once: the router is managed again"

# ---- 4. the login closed on a router reset meanwhile ----
out=$(walk login-closed "" "wait-for 30 立即管理
tap-id joinRouter
advance 1
world fresh
tap-id adminPassword
type simadmin1
tap-id adminLogin
advance 2
tap-id popup.close
advance 1
$back_home")
met_fresh "the login closed" "$out"
