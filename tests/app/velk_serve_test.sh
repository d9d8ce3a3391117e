#!/usr/bin/env bash
# The application's window page on loopback: the page and the picture of the
# home screen are served, a click on the drawn grid reaches its entry, and the
# Wi-Fi panel offers the simulated networks and joins one.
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
    break
  fi
done
grep -q 'VELKDeviceListNewViewController' <<<"$dump" || { echo "the click did not reach the grid:"; curl -sf "${url}dump" | head -40; exit 1; }
wifi=$(curl -sf "${url}wifi")
for net in Sim-WiFi Sim-WiFi-B Sim-WiFi-EXT; do
  grep -q "\"ssid\":\"$net\"" <<<"$wifi" || { echo "$net is not offered: $wifi"; exit 1; }
done
curl -sf -X POST --data '' -H 'X-Velk: 1' "${url}wifi/join?ssid=Sim-WiFi-B&bssid=C8:EE:A6:20:30:41" >/dev/null
wifi=$(curl -sf "${url}wifi")
grep -q '"joined":{"bssid":"C8:EE:A6:20:30:41","ssid":"Sim-WiFi-B"}' <<<"$wifi" || { echo "the panel did not join router B's Wi-Fi: $wifi"; exit 1; }
echo "the Wi-Fi panel joined router B's Wi-Fi"
# The open field: a screen by its class name; anything but a class name is refused.
curl -sf -X POST --data '' -H 'X-Velk: 1' "${url}back" >/dev/null || true
curl -sf -X POST --data '' -H 'X-Velk: 1' "${url}open?name=VELKAboutSelectorViewController" >/dev/null ||
  { echo "the open field did not open a screen"; exit 1; }
code=$(curl -s -o /dev/null -w '%{http_code}' -X POST --data '' -H 'X-Velk: 1' "${url}open?name=a%20b%0Aquit")
[ "$code" = 400 ] || { echo "the open field took a line that is not a class name ($code)"; exit 1; }
echo "the open field opens screens by class name only"
