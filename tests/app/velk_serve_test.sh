#!/usr/bin/env bash
# The application's window page on loopback: the page and the picture are
# served, a click on the drawn button reaches the button's action, and the
# Wi-Fi panel offers the simulated networks and joins one.
set -euo pipefail
velk=$1
log=$(mktemp)
"$velk" --serve >"$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -f "$log"' EXIT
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
grep -q '识别路由器' <<<"$svg" || { echo "the button is not drawn"; exit 1; }
# The button's frame is (20,224,335,44): click its centre.
curl -sf -X POST --data '' -H 'X-Velk: 1' "${url}tap?x=187&y=246" >/dev/null
for _ in $(seq 1 50); do
  dump=$(curl -sf "${url}dump" || true)
  if grep -q '已识别路由器' <<<"$dump"; then
    echo "a click on the page reached the button's action"
    break
  fi
  sleep 0.1
done
grep -q '已识别路由器' <<<"$dump" || { echo "the click did not reach the button:"; curl -sf "${url}dump"; exit 1; }
wifi=$(curl -sf "${url}wifi")
for net in Sim-WiFi Sim-WiFi-B Sim-WiFi-EXT; do
  grep -q "\"ssid\":\"$net\"" <<<"$wifi" || { echo "$net is not offered: $wifi"; exit 1; }
done
curl -sf -X POST --data '' -H 'X-Velk: 1' "${url}wifi/join?ssid=Sim-WiFi-B&bssid=C8:EE:A6:20:30:41" >/dev/null
dump=$(curl -sf "${url}dump")
grep -q 'text="Wi-Fi: Sim-WiFi-B (C8:EE:A6:20:30:41)"' <<<"$dump" || { echo "the panel did not join router B's Wi-Fi"; exit 1; }
echo "the Wi-Fi panel joined router B's Wi-Fi"
