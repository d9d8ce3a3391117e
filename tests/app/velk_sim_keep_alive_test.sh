#!/usr/bin/env bash
# velk-sim --keep-alive N: each connection serves up to N requests (curl asked
# for five addresses in one run reuses its connection while the simulator
# keeps it); without the option, one request per connection. A count that is
# not a number from 1 to 1000 is refused before anything starts.
set -euo pipefail
sim=$1
. "$(dirname "$0")/proc_lib.sh"

# The connections each of five requests in one curl run opened: 1 for a new one, 0 for a reused one.
connects() {
  local url="http://127.0.0.1:$1/webnoauth/model.cgi" args=()
  for _ in 1 2 3 4 5; do args+=(-o /dev/null "$url"); done
  curl -s -w '%{num_connects}' "${args[@]}"
}

for kept in "" 2 3; do
  "$sim" --state-dir "$work/state$kept" ${kept:+--keep-alive "$kept"} >"$work/sim$kept.log" 2>&1 &
  pids+=($!)
  port=$(value_in router-port "$work/sim$kept.log") || fail "velk-sim ${kept:+--keep-alive $kept }printed no port: $(cat "$work/sim$kept.log")"
  got=$(connects "$port")
  case "$kept" in
    "") want=11111 ;;
    2) want=10101 ;;
    3) want=10010 ;;
  esac
  [ "$got" = "$want" ] || fail "velk-sim ${kept:+--keep-alive $kept }: new connections $got, not $want"
done

help=$("$sim" --help)
grep -q -- "--keep-alive N" <<<"$help" || fail "velk-sim --help does not name --keep-alive"
for bad in 0 1001 -1 abc "" 2x; do
  set +e
  timeout 60 "$sim" --keep-alive "$bad" --state-dir "$work/bad" >"$work/out" 2>&1 </dev/null
  rc=$?
  set -e
  [ "$rc" -eq 2 ] || fail "velk-sim --keep-alive '$bad' gave exit status $rc: $(cat "$work/out")"
  grep -q "1 to 1000" "$work/out" || fail "velk-sim --keep-alive '$bad' gave no clear error: $(cat "$work/out")"
done
echo "velk-sim keeps connections alive for as many requests as asked"
