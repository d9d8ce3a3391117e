#!/usr/bin/env bash
# The start flow on a router fresh from the box, on the application's first
# run: the setup wizard opens; a person who closes it and later comes back to
# the router's Wi-Fi (leaves it and joins it again) is offered the wizard
# again, and again after closing it once more, instead of a home screen that
# offers nothing for the rest of the run. The same for the router under
# management reset from the settings: once it is back, fresh, the wizard is
# offered; closed, it is offered again when the phone comes back to the
# router's Wi-Fi (not an administrator login the fresh router cannot take).
# While the wizard is closed, the home screen's header shows that no router is
# managed.
set -euo pipefail
velk=$1
. "$(dirname "$0")/walk_lib.sh"
walk_home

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
# No router is managed: the header says so, as it does with no router at all,
# instead of a router's figures.
expect_in "$closed" 'VELKHomeViewController appeared state=11 '
expect_in "$closed" 'text="请连接OrbCorvane器的无线网WiFi"'
expect_in "$(sed -n '/^-- offered again$/,$p' <<<"$out")" "id=wizard.start"
expect_in "$out" "-- offered a third time"

# ---- the router under management reset from the settings ----
rm -rf "$VELK_HOME"
out=$(printf '%s\n' "$login_a
open VELKSettingsViewController
wait 2
tap-text 恢复出厂设置
wait 1
tap-text 恢复出厂设置
wait 2
advance 160
wait 3
back
wait 2
advance 20
wait-for 30 $welcome
echo -- reset offered
tap-id popup.close
advance 1
advance 30
wait 1
echo -- closed
dump
leave-wifi
advance 6
join-wifi Sim-WiFi C8:EE:A6:10:20:31
advance 1
advance 6
wait-for 30 $welcome
echo -- reset offered again
dump
quit" | "$velk" --script 2>/dev/null || true)
printf '%s\n' "$out" >"$VELK_HOME/walk-output-reset.txt"
if grep -F "error: nothing showed \"$welcome\"" <<<"$out"; then
  echo "the reset router's wizard was not offered:"; tail -80 <<<"$out"; exit 1
fi
closed=$(sed -n '/^-- closed$/,/^-- reset offered again$/p' <<<"$out")
! grep -q 'id=wizard.start' <<<"$closed" || { echo "the wizard was offered again at once:"; head -60 <<<"$closed"; exit 1; }
again=$(sed -n '/^-- reset offered again$/,$p' <<<"$out")
expect_in "$again" "id=wizard.start"
! grep -q 'id=adminPassword' <<<"$again" || { echo "the fresh router asked for a password:"; head -60 <<<"$again"; exit 1; }
echo "a fresh router's wizard, closed, is offered again when the phone comes back to the router's Wi-Fi, also after a reset"
