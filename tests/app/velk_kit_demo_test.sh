#!/usr/bin/env bash
# The UI kit gallery drawn for people: its text dump is the same on every run,
# and the walk opens every sample in turn and writes its picture (SVG and PNG)
# into the build tree, failing when a sample draws a picture the resources lack.
set -euo pipefail
velk=$1
outdir=$2
rm -rf "$outdir"
mkdir -p "$outdir"
first=$(printf 'dump\nkit-walk %s\nopen VELKCGIViewController\ndump\nquit\n' "$outdir" | "$velk" --script --kit-demo 2>/dev/null)
second=$(printf 'dump\nquit\n' | "$velk" --script --kit-demo 2>/dev/null)
for part in VELKUIKitDemoViewController 界面组件 设置列表 CGI接口测试 "ok: 16 pictures" "ok: VELKCGIViewController" 系统状态信息; do
  grep -qF "$part" <<<"$first" || { echo "missing from the output: $part"; echo "$first" | tail -20; exit 1; }
done
dump1=$(sed -n '1,/^ok/p' <<<"$first" | sed '$d')
dump2=$(sed -n '1,/^ok$/p' <<<"$second" | sed '$d')
[ "$dump1" = "$dump2" ] || { echo "the dump differs between runs"; diff <(echo "$dump1") <(echo "$dump2"); exit 1; }
count=$(ls "$outdir"/kit-*.svg | wc -l)
[ "$count" -eq 16 ] || { echo "expected 16 pictures, found $count"; exit 1; }
if grep -l 'class="image missing"' "$outdir"/*.svg; then echo "a picture shows an asset without its picture"; exit 1; fi
if command -v rsvg-convert >/dev/null; then
  for png in "$outdir"/kit-*.png; do
    [ "$(head -c 4 "$png" | od -An -c | tr -d ' ')" = '211PNG' ] || { echo "no PNG written: $png"; exit 1; }
  done
fi
echo "kit demo: dump stable, $count pictures in $outdir"
