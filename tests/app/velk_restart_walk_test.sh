#!/usr/bin/env bash
# Restarting the application while signed in, as a person does with
# "bash scripts/run": the first run logs in to router A on its Wi-Fi and signs
# in with the demo account (which binds A); the next run, on the same data
# folder, signs in again and manages router A on its own Wi-Fi (the embedded
# cloud kept the binding). Then the cloud has forgotten the binding (a run
# whose account lists no router): on router A's Wi-Fi with its password
# saved, the home screen offers the router, whose button logs in with the
# saved password and binds it to the account again.
set -euo pipefail
velk=$1
. "$(dirname "$0")/walk_lib.sh"
walk_home

runs=0
run() {
  runs=$((runs + 1))
  printf '%s\n' "$1" | "$velk" --script 2>/dev/null | tee "$VELK_HOME/walk-$runs.txt" || true
}
router_a="路由器: C8:EE:A6:10:20:31 本地 在线"

# ---- 1. the first run: local login, then the sign-in that binds router A ----
out=$(run "wait-for 60 立即管理
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
advance 4
wait-for 30 暂不升级
tap-text 暂不升级
advance 1
$sign_in
advance 6
account
router
quit")
expect_in "$out" "帐号: Sim User (100001)"
expect_in "$out" "$router_a"
world="$VELK_HOME/simulated-world.json"
[[ -s "$world" ]] || { echo "the embedded world was not kept in $world"; exit 1; }

# ---- 2. the next run on the same data folder manages router A again ----
out=$(run "wait-for 60 暂不升级
tap-text 暂不升级
advance 1
account
router
dump
quit")
expect_in "$out" "帐号: Sim User"
expect_in "$out" "$router_a"
forbid_in "$out" "请连接OrbCorvane器的无线网WiFi"

# ---- 3. the cloud forgot the binding: the router is offered and managed again ----
python3 - "$world" <<'EOF'
import json, sys
path = sys.argv[1]
world = json.load(open(path))
for account in world.get("cloud_accounts", []):
    account["rids"] = []
json.dump(world, open(path, "w"))
EOF
out=$(run "wait-for 60 发现一个新的Velmora智能路由器
dump
tap-text 立即管理
advance 3
wait-for 30 暂不升级
tap-text 暂不升级
advance 1
account
router
quit")
expect_in "$out" "发现一个新的"
expect_in "$out" "帐号: Sim User"
expect_in "$out" "$router_a"
python3 - "$world" <<'EOF'
import json, sys
world = json.load(open(sys.argv[1]))
demo = [a for a in world["cloud_accounts"] if a["qt"] == "simq;simt"]
assert demo and demo[0]["rids"], "router A was not bound to the account again: %r" % world["cloud_accounts"]
EOF
echo "a restart signed in manages router A; an account that lists no router is offered router A, which binds again"
