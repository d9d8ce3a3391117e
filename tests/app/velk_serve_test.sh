#!/usr/bin/env bash
# The application's window page on loopback: the page and the picture of the
# home screen are served, and a click on the drawn grid reaches its entry.
set -euo pipefail
velk=$1
export VELK_HOME
VELK_HOME=$(mktemp -d)
log=$(mktemp)
"$velk" --serve >"$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -f "$log"; rm -rf "$VELK_HOME"' EXIT
url=""
for _ in $(seq 1 100); do
  url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$log" | head -1 || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "no page address printed:"; cat "$log"; exit 1; }
page=$(curl -sf "$url") || { echo "no page at $url"; exit 1; }
grep -qi '<html' <<<"$page" || { echo "no page at $url"; exit 1; }
svg=$(curl -sf "${url}screen.svg") || { echo "no picture"; exit 1; }
grep -q '当前网速' <<<"$svg" || { echo "the home screen is not drawn"; exit 1; }
dump=$(curl -sf "${url}dump")
grep -q 'VELKHomeViewController' <<<"$dump" || { echo "not on the home screen"; exit 1; }
# Close the password prompt, then click the first grid cell (0,413.54,125,126.73).
curl -sf -X POST --data '' -H 'X-Velk: 1' "${url}tap?x=340&y=110" >/dev/null || true
for _ in $(seq 1 30); do
  curl -sf -X POST --data '' -H 'X-Velk: 1' "${url}tap?x=62&y=476" >/dev/null || true
  sleep 0.2
  dump=$(curl -sf "${url}dump" || true)
  if grep -q 'VELKDeviceListNewViewController' <<<"$dump"; then
    echo "a click on the page opened the grid's entry"
    exit 0
  fi
done
echo "the click did not reach the grid:"; curl -sf "${url}dump" | head -40; exit 1
