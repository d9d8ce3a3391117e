#!/usr/bin/env bash
# The account screens walked from a shell as a person walks them on the window
# page: a registration by mobile number with the SMS code the simulated
# service sent (read back with "account sms"), then a sign-in with the demo
# account whose binding the router first answers "not yet on the cloud"
# (retried 10 s later), the login-and-bind status page and the promotion page.
set -euo pipefail
velk=$1
pictures=${2:-}
[[ -n "$pictures" ]] && mkdir -p "$pictures"
# A fresh phone each run: the first start asks for the administrator password.
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
coproc VELK { "$velk" --script 2>/dev/null; }
# Copies of its pipes: the shell closes the coproc's own once the program
# has ended, which "quit" may do before its last lines are read.
exec {velk_in}>&"${VELK[1]}" {velk_out}<&"${VELK[0]}"
send() { printf '%s\n' "$@" >&"$velk_in"; }
# Reads the application's output until a line matches; the line is left in $matched.
matched=
await() {
  local line
  while IFS= read -r -t 60 line <&"$velk_out"; do
    printf '%s\n' "$line" >>"$out"
    if [[ "$line" =~ $1 ]]; then matched=$line; return 0; fi
  done
  echo "no line matching \"$1\"; the output so far:"; tail -40 "$out"; exit 1
}
shot() { [[ -n "$pictures" ]] && send "shot $pictures/$1.png"; return 0; }

phone=13700000042
send "wait 2" "tap-id joinRouter" "tap-id adminPassword" "type simadmin1" "tap-id adminLogin" "wait 3" \
  "wait-for 30 暂不升级" "tap-text 暂不升级" "wait 1"
# Registration: number and password, then the SMS code screen with its count-down.
send "open VELKRemoteAccountLoginViewController" "wait 0.5"
shot account_login
send "tap-id orbRegister" "wait 0.5"
shot account_register
send "tap-id regPhone" "type $phone" "tap-id regPassword" "type Newpass2024" "tap-id regSubmit" "wait 2" "dump"
await 'VELKRemoteAccountSmsCodeVerificationViewController'
shot account_sms_code
send "account sms $phone"
await '^短信验证码: '
code=${matched#短信验证码: }
send "tap-id smsCode" "type $code" "tap-id smsVerify" "wait 3" "account"
await '^帐号: '
# Sign-in with the demo account; the first bind is answered -4038, the next one 10 s later binds.
# The account input starts with the last name used (the number just registered): erase it first.
send "account bind-pending 1" "open VELKRemoteAccountLoginViewController" "wait 0.5" "tap-id orbAccount"
for ((i = 0; i < ${#phone}; i++)); do send "backspace"; done
send "type simuser" "tap-id orbPassword" "type simpass1" "tap-id orbLogin" "wait 14" "account" "router"
await '^帐号: '
[[ "$matched" == *"(100001)"* ]] || { echo "the demo account is not signed in: $matched"; exit 1; }
await '^路由器: '
# The status page (success while signed in) and the promotion page.
send "open VELKRemoteLoginAndBindStatusViewController" "wait 1" "dump"
await '登录成功'
shot account_bind_status
send "tap-id bindStatusClose" "wait 1"
send "open VELKReomteAccountPromotionViewController" "wait 0.5"
shot account_promotion
send "tap-id startRemoteManagement" "wait 1" "dump"
await 'VELKRemoteAccountLoginViewController'
send "quit"
wait "$VELK_PID" 2>/dev/null || true
first=$(grep -m1 '^帐号: ' "$out")
[[ "$first" != "帐号: 未登录" ]] || { echo "the registration did not sign in"; exit 1; }
echo "registered $phone, signed in as the demo account after a -4038, and walked the status and promotion pages"
