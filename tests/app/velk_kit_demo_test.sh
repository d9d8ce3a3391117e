#!/usr/bin/env bash
# The UI kit's sample scene drawn for people: its text dump is the same on
# every run, and its picture is written as SVG and PNG beside the tests.
set -euo pipefail
velk=$1
outdir=$2
mkdir -p "$outdir"
first=$(printf 'dump\nshot %s/kit-demo.svg\nshot %s/kit-demo.png\nquit\n' "$outdir" "$outdir" | "$velk" --script --kit-demo 2>/dev/null)
second=$(printf 'dump\nquit\n' | "$velk" --script --kit-demo 2>/dev/null)
for part in VELKNavigationBar Saved "Pop-up container" "Turn Wi-Fi off?"; do
  grep -qF "$part" <<<"$first" || { echo "missing from the dump: $part"; exit 1; }
done
dump1=$(sed -n '1,/^ok$/p' <<<"$first" | sed '$d')
dump2=$(sed -n '1,/^ok$/p' <<<"$second" | sed '$d')
[ "$dump1" = "$dump2" ] || { echo "the dump differs between runs"; diff <(echo "$dump1") <(echo "$dump2"); exit 1; }
grep -q '<svg' "$outdir/kit-demo.svg" || { echo "no SVG written"; exit 1; }
if command -v rsvg-convert >/dev/null; then
  [ "$(head -c 4 "$outdir/kit-demo.png" | od -An -c | tr -d ' ')" = '211PNG' ] || { echo "no PNG written"; exit 1; }
fi
echo "kit demo: dump stable, pictures in $outdir"
