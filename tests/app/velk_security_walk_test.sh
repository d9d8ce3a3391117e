#!/usr/bin/env bash
# The security centre and family protection walked from a shell as a person
# walks them on the window page, with a picture of each screen in its main
# states: the centre from the home grid (all on, under an attack, one
# protection off, recovered), the protection switches, children protection
# (introduction, list, editor with its overlays, the saved entry) and family
# watch from the app centre (list, add screen, the devices added), and the
# family-watch push card.
set -euo pipefail
velk=$1
pictures=$2
mkdir -p "$pictures"
# A fresh phone each run: the first start asks for the administrator password
# (and the home screen offers the simulated router's newer firmware once).
[[ -n "${VELK_HOME:-}" ]] && rm -rf "$VELK_HOME"

script="wait 2
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
wait 4
wait-for 30 暂不升级
tap-text 暂不升级
wait 1
tap-id home.grid.1
wait 3
shot $pictures/security_centre.png
dump
world attack 60
wait 6
dump
tap-id security.box.0
wait 2
shot $pictures/security_switches.png
tap-id security.switch.3
wait 2
shot $pictures/security_switches_dns_off.png
dump
back
wait 2
shot $pictures/security_centre_warning.png
dump
tap-id security.recovery
wait 3
shot $pictures/security_centre_recovered.png
dump
tap-id security.box.2
wait 2
shot $pictures/children_intro.png
dump
tap-id flow.page.1
wait 1
shot $pictures/children_intro_girl.png
tap-id children.start
wait 4
shot $pictures/children_list.png
dump
tap-id children.manage.0
wait 3
shot $pictures/children_editor.png
dump
tap-id children.head
wait 1
shot $pictures/children_head_choice.png
tap-id children.boy
wait 1
tap-id children.rename
wait 1
shot $pictures/children_rename.png
tap-id children.renameOverlay
wait 1
tap-id children.ok
wait 3
shot $pictures/children_list_entry.png
dump
back
wait 1
back
wait 1
open VELKAppCenterViewController
wait 4
scroll 187 400 600
wait 1
tap-text 家人特别关注
wait 4
shot $pictures/family_list.png
dump
tap-id family.add
wait 4
shot $pictures/family_add.png
tap-id family.pick.0
tap-id family.pick.1
shot $pictures/family_add_ticked.png
tap-id family.confirm
wait 4
shot $pictures/family_list_added.png
dump
open VELKFamilyWatchPushViewController
wait 2
shot $pictures/family_push_card.png
dump
tap-id familyPush.known
wait 2
dump
quit
"
out=$(printf '%s' "$script" | "$velk" --script 2>/dev/null)
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out" | tail -150; exit 1; }; }
expect 'VELKSafetyProtectionViewController appeared'
expect 'text="全面防护中"'
expect 'VELKSecurityInfoSettingViewController appeared'
expect 'text="未防护"'
expect 'text="部分防护未开启，存在安全风险"'
expect 'VELKChildrenModeViewController appeared'
expect 'VELKChildrenListViewController appeared'
expect 'VELKChildrenDetailInfoViewController appeared'
expect 'text="21:00-次日00:00"'
expect 'VELKFamilyWatchListViewController appeared'
expect 'id=family.card.2'
expect 'VELKFamilyWatchPushViewController'
expect 'text="家人特别关注提醒"'
for f in security_centre security_switches security_switches_dns_off security_centre_warning \
    security_centre_recovered children_intro children_intro_girl children_list children_editor \
    children_head_choice children_rename children_list_entry family_list family_add family_add_ticked \
    family_list_added family_push_card; do
  [[ -s "$pictures/$f.png" ]] || { echo "no picture $f.png"; exit 1; }
done
echo "security centre, switches, children protection and family watch walked; pictures in $pictures"
