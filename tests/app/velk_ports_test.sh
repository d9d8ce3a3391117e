#!/usr/bin/env bash
# Ports as a person gives them: a port that another program already listens on
# is refused with a clear error and a non-zero exit (never shared), and a port
# that is not a number from 0 to 65535 is refused before anything starts.
set -euo pipefail
velk=$1
sim=$2
. "$(dirname "$0")/proc_lib.sh"

# A first simulator on free ports.
"$sim" --state-dir "$work/first" >"$work/first.log" 2>&1 &
pids+=($!)
router_port=$(value_in router-port "$work/first.log") || fail "the first simulator printed no ports: $(cat "$work/first.log")"
cloud_port=$(value_in cloud-port "$work/first.log") || fail "no cloud port"

# Its ports, asked for again by each program, are refused.
expect_in_use() {
  local what=$1; shift
  set +e
  timeout 60 "$@" >"$work/out" 2>&1 </dev/null
  local rc=$?
  set -e
  [ "$rc" -ne 0 ] || fail "$what started on a port in use"
  [ "$rc" -ne 124 ] || fail "$what kept running on a port in use"
  grep -q "already in use" "$work/out" || fail "$what gave no clear error: $(cat "$work/out")"
}
expect_in_use "velk-sim --router-port" "$sim" --router-port "$router_port" --state-dir "$work/second"
expect_in_use "velk-sim --cloud-port" "$sim" --cloud-port "$cloud_port" --state-dir "$work/third"
expect_in_use "velk --serve --port" env VELK_HOME="$work/home" "$velk" --serve --port "$router_port"

# The first simulator still answers alone.
curl -sf "http://127.0.0.1:$router_port/__sim/info" >/dev/null || fail "the first simulator stopped answering"

# Ports that are not ports.
for bad in abc -1 65536 80x "" " 80" +80 99999999999; do
  for program in "$velk --serve --port" "$sim --router-port" "$sim --cloud-port"; do
    set +e
    # shellcheck disable=SC2086
    timeout 60 $program "$bad" >"$work/out" 2>&1 </dev/null
    rc=$?
    set -e
    [ "$rc" -eq 2 ] || fail "$program '$bad' gave exit status $rc: $(cat "$work/out")"
    grep -q "0 to 65535" "$work/out" || fail "$program '$bad' gave no clear error: $(cat "$work/out")"
  done
done
set +e
timeout 60 "$velk" --serve --port >"$work/out" 2>&1 </dev/null
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "velk --port without a value gave exit status $rc"
echo "ports in use and bad ports are refused"
