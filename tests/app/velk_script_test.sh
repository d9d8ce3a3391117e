#!/usr/bin/env bash
# The application driven from a shell: it opens on the home screen, asks for
# the administrator password, logs in, shows the living router's figures and
# follows its failure modes; the grid opens its screens; a second start logs
# in by itself with the password it remembered.
set -euo pipefail
velk=$1
export VELK_HOME
VELK_HOME=$(mktemp -d)
trap 'rm -rf "$VELK_HOME"' EXIT

script='wait 2
dump
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
wait 4
dump
world cable 60
wait 4
dump
world normal
wait 4
dump
wait-for 30 暂不升级
tap-text 暂不升级
wait 1
tap-id home.grid.0
wait 1
dump
quit
'
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
grep -q 'VELKHomeViewController' <<<"$out" || { echo "not on the home screen:"; echo "$out" | head -40; exit 1; }
grep -q 'id=adminPassword' <<<"$out" || { echo "no password prompt"; exit 1; }
states=$(grep -o 'VELKHomeViewController appeared state=[0-9]*' <<<"$out" | sed 's/.*state=//' | tr '\n' ' ')
[[ "$states" == "14 0 1 0 "* ]] || { echo "header states were: $states"; echo "$out" | grep -E 'state=|tip|home.speed' | head; exit 1; }
grep -q 'text="网线没有插好,无法上网!"' <<<"$out" || { echo "no cable band"; exit 1; }
grep -q 'text="路由器正常工作1天"' <<<"$out" || { echo "no run time"; exit 1; }
grep -q 'VELKDeviceListNewViewController' <<<"$out" || { echo "the grid did not open the device list"; exit 1; }
echo "home screen: login, figures, cable band and back, grid entry"

out=$(printf 'wait 3\ndump\nworld\nworld usb out\nworld\nquit\n' | "$velk" --script 2>/dev/null)
grep -q 'VELKHomeViewController appeared state=0' <<<"$out" || { echo "no automatic login on the second start:"; echo "$out" | head -30; exit 1; }
grep -q 'id=adminPassword' <<<"$out" && { echo "the password was asked again"; exit 1; }
grep -q '"fault":"none"' <<<"$out" || { echo "world not shown"; exit 1; }
grep -q '"usb":"out"' <<<"$out" || { echo "the USB disk was not unplugged: $out"; exit 1; }
echo "second start: logged in with the remembered password; the USB disk unplugged"

# The first start made the sample photo library: pictures and a video.
for f in IMG_0001.JPG IMG_0002.JPG drawing.jpg VID_0003.MP4; do
  [[ -s "$VELK_HOME/PhotoLibrary/$f" ]] || { echo "no sample $f in the photo library"; ls "$VELK_HOME"; exit 1; }
done
echo "the sample photo library is there"

# A clock beyond the world's range is refused (the run then ends with a failure status).
out=$(printf 'world advance 1e308\nquit\n' | "$velk" --script 2>/dev/null || true)
grep -q 'bad seconds 1e308' <<<"$out" || { echo "a world clock beyond its range was taken: $out"; exit 1; }
echo "the world's clock takes only seconds within its range"
