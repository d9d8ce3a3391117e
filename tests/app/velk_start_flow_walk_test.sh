#!/usr/bin/env bash
# The start flow on a router fresh from the box, on the application's first
# run: the setup wizard opens; a person who closes it and later comes back to
# the router's Wi-Fi (leaves it and joins it again) is offered the wizard
# again, and again after closing it once more, instead of a home screen that
# offers nothing for the rest of the run.
set -euo pipefail
velk=$1
if [[ -z "${VELK_HOME:-}" ]]; then
  VELK_HOME=$(mktemp -d)
  trap 'rm -rf "$VELK_HOME"' EXIT
fi
export VELK_HOME
rm -rf "$VELK_HOME"

expect() { grep -qF -- "$2" <<<"$1" || { echo "missing: $2"; tail -80 <<<"$1"; exit 1; }; }
welcome="立即设置，两步上网"

out=$(printf '%s\n' "world fresh
wait-for 60 $welcome
echo -- first offer
tap-id popup.close
advance 1
echo -- closed
dump
leave-wifi
advance 6
join-wifi Sim-WiFi C8:EE:A6:10:20:31
advance 1
advance 6
wait-for 30 $welcome
echo -- offered again
dump
tap-id popup.close
advance 1
leave-wifi
advance 6
join-wifi Sim-WiFi C8:EE:A6:10:20:31
advance 1
advance 6
wait-for 30 $welcome
echo -- offered a third time
quit" | "$velk" --script 2>/dev/null || true)
printf '%s\n' "$out" >"$VELK_HOME/walk-output.txt"
# Each offer came: no wait for the welcome page ran out.
if grep -F "error: nothing showed \"$welcome\"" <<<"$out"; then
  echo "the wizard was not offered:"; tail -80 <<<"$out"; exit 1
fi
# Closing it took it away, and the next offer brought it back.
closed=$(sed -n '/^-- closed$/,/^-- offered again$/p' <<<"$out")
! grep -q 'id=wizard.start' <<<"$closed" || { echo "the wizard did not close:"; head -60 <<<"$closed"; exit 1; }
expect "$(sed -n '/^-- offered again$/,$p' <<<"$out")" "id=wizard.start"
expect "$out" "-- offered a third time"
echo "a fresh router's wizard, closed, is offered again when the phone comes back to the router's Wi-Fi"
