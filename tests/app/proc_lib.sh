# Shared by the tests that start programs in the background: a work folder,
# the programs started (their ids in pids, each stopped at the end), and a
# reader for the "<name> <number>" lines that velk-sim prints as it starts.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Waits for a line "<name> <value>" in a log and prints the value.
value_in() {
  local name=$1 log=$2 v=""
  for _ in $(seq 1 100); do
    v=$(sed -n "s/^$name \([0-9]*\)$/\1/p" "$log" | head -1)
    [ -n "$v" ] && { echo "$v"; return 0; }
    sleep 0.1
  done
  return 1
}
