#!/usr/bin/env bash
# The walk: NQLClient.exe started by scripts/run against nqx-vtoken and nqx-vcloud, driven only by
# mouse clicks and typed keys on the X display, checked only by what the display shows. It is
# the way a person meets the client; window tests that send messages cannot see what they see.
#   walk.sh <win64 build folder> <folder of the host programs nqx-vtoken and nqx-vcloud>
# Screenshots: <build>/screenshots/walk_*.png. A failure names the step that failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?win64 build folder}" && pwd)
host_bin=$(cd "${2:?host programs folder}" && pwd)
. "$root/scripts/wine-lib.sh"
. "$here/walk-lib.sh"
# The roads beyond the first steps, each a function of its own file.
. "$here/road-backup-reminder.sh"
. "$here/road-power-on-password.sh"

# Started as a person starts it: scripts/run, the client's main window awaited. A script that runs
# the walk before a road of its own names its screenshots apart (walk_shots), so that two walks in one
# test run keep each other's pictures.
walk_start "${walk_shots:-walk}"
[ "${ww:-0}" -ge 900 ] && [ "${wh:-0}" -ge 600 ] || walk_fail "the main window is ${ww}x${wh}, not at least 900x600"
walk_shot main_window

# The token: first generation with a power-on password, set while the client runs.
# Bound to an account, so that neither the binding reminder nor the backup tab asks for it.
control "bind 0"
control "model 0 first"
control "pin 0 2468"
control "list"
poll 30 said "gen1 .*pin-set" || walk_fail "nqx-vtoken did not take the controls typed into scripts/run"
# ---- unplugged and plugged ---------------------------------------------------------------------
# The page without token first: what the client shows before it has found the token is no
# reference for the page with it.
step "unplugging the token shows the page without token"
control "unplug 0"
poll 120 page_settled || walk_fail "the page did not settle after the token was pulled out"
page_area "$work/unplugged.png"
walk_shot unplugged
step "plugging the token in shows a page with the token"
control "plug 0"
plugged_page() { page_differs_from "$work/unplugged.png" && page_settled && page_differs_from "$work/unplugged.png"; }
poll 90 plugged_page || walk_fail "the page did not change when the token came in"
page_area "$work/home.png"
walk_shot plugged
step "unplugging the token again shows the page without token"
control "unplug 0"
poll 60 page_like "$work/unplugged.png" || walk_fail "the page without token did not come back when the token was pulled out"
control "plug 0"
poll 60 page_like "$work/home.png" || walk_fail "the page with the token did not come back when the token came in"
poll 30 page_settled || walk_fail "the page with the token did not settle"

# ---- the tabs ----------------------------------------------------------------------------------
# A first-generation token has four tabs, centred in the tab row.
tab_x=(270 396 522 648)
tab() { click $((wx + tab_x[$1])) $((wy + 110)); }
page_area "$work/page_home.png"
step "the firmware tab shows the firmware page"
tab 2
poll 30 page_differs_from "$work/page_home.png" || walk_fail "the page did not change"
walk_shot firmware
# The bottom band of this page is white from edge to edge (it was blue from the status texts on).
band() { grab_area "$1" "$ox" $((oy + 560)) 900 40; }
band_is_white() { band "$work/band.png"; [ "$(brightness "$work/band.png")" -ge 97 ]; }
poll 10 band_is_white || walk_fail "the bottom band is not white (brightness $(brightness "$work/band.png"))"
page_area "$work/page_firmware.png"
step "the backup tab shows the backup page"
tab 3
poll 30 page_differs_from "$work/page_firmware.png" || walk_fail "the page did not change"
walk_shot backup
poll 10 band_is_white || walk_fail "the bottom band is not white (brightness $(brightness "$work/band.png"))"
page_area "$work/page_backup.png"
step "the home tab shows the home page"
tab 0
poll 30 page_differs_from "$work/page_backup.png" || walk_fail "the page did not change"

# ---- the settings window -----------------------------------------------------------------------
step "the gear opens a settings window that is drawn"
click $((wx + 795)) $((wy + 24))
settings_window() { windows_of_size 640 460 | tail -1; }
poll 30 has settings_window || walk_fail "no 640x460 window appeared"
read -r _ sx sy sw sh <<<"$(settings_window)"
settings_drawn() {
  grab_area "$work/settings.png" $((sx + 20)) $((sy + 60)) $((sw - 40)) $((sh - 80))
  [ "$(brightness "$work/settings.png")" -ge 50 ] && [ "$(spread "$work/settings.png")" -ge 5 ]
}
poll 15 settings_drawn || walk_fail "the settings window is not drawn: brightness $(brightness "$work/settings.png"), spread $(spread "$work/settings.png")"
walk_shot settings
walk_schedule_switched_on
key Escape
no_settings_window() { [ -z "$(settings_window)" ]; }
poll 15 no_settings_window || walk_fail "Escape did not close the settings window"

# ---- the data page: the power-on password --------------------------------------------------------
step "the data tab asks for the power-on password on the token"
tab 1
poll 30 has dialog_of_height 100 130 || walk_fail "no box asking for the power-on password appeared"
read -r _ bx by bw bh <<<"$(dialog_of_height 100 130)"
walk_shot pin_box
control "enter 0 2468"
poll 60 settled || walk_fail "the box did not close after the password was entered on the token"
# Where the box stood, the lists show again: the item list's heading "标题" is drawn there, not an
# empty frame.
step "the data page is drawn again where the box stood"
poll 30 list_heading_drawn || walk_fail "the lists' heading is not drawn where the box stood"
walk_shot data_page

# ---- a new item, typed in ------------------------------------------------------------------------
step "a new item with title bank and account alice"
click $((ox + 46)) $((oy + 216))
editor() { dialog_of_height 300 400; }
poll 30 has editor || walk_fail "the item editor did not open"
read -r _ ex ey ew eh <<<"$(editor)"
echo "walk: the item editor at $ex,$ey, ${ew}x$eh"
# Its template is 279 x 187 dialog units: places in it scale with the window.
at_unit() { echo $((ex + $1 * ew / 279)) $((ey + $2 * eh / 187)); }
# Typed text is black; the grey prompt does not count as dark.
box_has_text() { # x y (dialog units of the box's top left)
  local x y
  read -r x y <<<"$(at_unit "$1" "$2")"
  grab_area "$work/box.png" $((x + 3)) $((y + 3)) $((150 * ew / 279 - 6)) $((13 * eh / 187 - 6))
  [ "$(text_width "$work/box.png")" -ge 8 ]  # wider than the caret
}
type_into() { # x y text: clicks into the box and types, again while a new window drops the keys
  local tries
  for tries in 1 2 3; do
    click $(at_unit $(($1 + 75)) $(($2 + 6)))
    type_text "$3"
    poll 5 box_has_text "$1" "$2" && { echo "walk: typed text $(text_width "$work/box.png") pixels wide"; return 0; }
  done
  return 1
}
type_into 40 22 bank || walk_fail "typing into the title box shows nothing"
type_into 40 74 alice || walk_fail "typing into the account box shows nothing"
walk_shot editor
click $(at_unit 105 172)
wait_dialog() { dialog_of_height 90 130; }
poll 30 has wait_dialog || walk_fail "no box asked to confirm on the token"
walk_shot confirm_box
# "保存密码成功。": its OK button takes the Enter key.
press_until 60 has dialog_of_height 140 260 || walk_fail "no word came after the key was pressed on the token"
walk_shot item_saved
key Return
poll 60 settled || walk_fail "the boxes did not close after the key was pressed on the token"
# The first row of the item list and the title in the details: the width of the text drawn there
# is that of "bank" (about 30 pixels at this size), not of a grey prompt before it.
row_drawn() {
  grab_area "$work/row.png" $((ox + 212)) $((oy + 260)) 140 18
  w=$(text_width "$work/row.png")
  [ "$w" -gt 0 ]
}
step "the list shows exactly bank"
poll 30 row_drawn || walk_fail "the item list shows no row"
w=$(text_width "$work/row.png")
[ "$w" -ge 15 ] && [ "$w" -le 45 ] || walk_fail "the first row's title is $w pixels wide, not the width of bank"
# Above the rows the list's heading stays drawn (it was wiped by the list's own painting).
poll 10 list_heading_drawn || walk_fail "the list's heading is not drawn above its rows"
click $((ox + 260)) $((oy + 268))
step "the details show exactly bank"
details_drawn() {
  grab_area "$work/details.png" $((ox + 640)) $((oy + 270)) 150 20
  w=$(text_width "$work/details.png")
  [ "$w" -gt 0 ]
}
poll 30 details_drawn || walk_fail "the details show no title"
w=$(text_width "$work/details.png")
[ "$w" -ge 15 ] && [ "$w" -le 45 ] || walk_fail "the title in the details is $w pixels wide, not the width of bank"
walk_shot item_added
# The search field's frame stays round the search field: right of the description, below it,
# the page is white (a tall pale panel was drawn over the details and cut their values off).
step "the details stand on the white page"
grab "$work/now.png"
for at in "$((ox + 690)) $((oy + 240))" "$((ox + 872)) $((oy + 450))"; do
  c=$(pixel "$work/now.png" $at)
  [ "$c" = ffffff ] || walk_fail "beside the details at $at the page is $c, not white"
done

# ---- the item deleted, confirmed on the token --------------------------------------------------
# The wait box asks for the token's key in its own words, read off the screen: the line of
# "请在Norqal上按确认键或取消该操作。" (about 17 characters wide), not the "请稍等" (3) behind it.
step "deleting bank asks for the key on the token, and the key deletes it"
click $((ox + 796)) $((oy + 585))  # "删除"
poll 30 has wait_dialog || walk_fail "no box asked to confirm the deletion on the token"
read -r _ qx qy qw qh <<<"$(wait_dialog)"
wait_words() {
  grab_area "$work/wait_words.png" $((qx + 10 * qw / 287)) $((qy + 25 * qh / 57)) $((267 * qw / 287)) $((14 * qh / 57))
  text_width "$work/wait_words.png"
}
words_drawn() { [ "$(wait_words)" -gt 0 ]; }
poll 10 words_drawn || walk_fail "the box shows no words"
w=$(wait_words)
echo "walk: the wait box's line is $w pixels wide"
[ "$w" -ge 150 ] && [ "$w" -le 260 ] || walk_fail "the box's line is $w pixels wide, not that of the key's request"
walk_shot delete_asks_key
press_until 60 settled || walk_fail "the box stayed after the key was pressed on the token"
no_row() { ! row_drawn; }
poll 30 no_row || walk_fail "the item list still shows a row after the deletion"
walk_shot item_deleted

# ---- a backup, made by hand and seen in the list --------------------------------------------------
# The first generation backs up only a token bound to an account (it refuses otherwise, and the
# client says so); its binding dialogs are not walked, so the token is bound by its control.
control "bind 0"
step "a backup made on the backup tab shows in the backup list"
tab 3
backup_row() { # the first row of the backup list: the name's text width
  grab_area "$work/backup_row.png" $((wx + 30)) $((wy + 252)) 300 20
  text_width "$work/backup_row.png"
}
no_backup_row() { [ "$(backup_row)" -eq 0 ]; }
poll 30 no_backup_row || walk_fail "the backup list is not empty before the backup"
click $((wx + 46)) $((wy + 187))
backup_dialog() { dialog_of_height 260 300; }
poll 30 has backup_dialog || walk_fail "the new-backup dialog did not open"
read -r _ kx ky _ _ <<<"$(backup_dialog)"
walk_shot backup_dialog
click $((kx + 353)) $((ky + 250))
# "备份成功。...": its OK button takes the Enter key.
press_until 60 has dialog_of_height 140 200 || walk_fail "no word came after the backup was confirmed on the token"
walk_shot backup_done
key Return
poll 60 settled || walk_fail "the boxes did not close after the backup"
backup_listed() { [ "$(backup_row)" -ge 40 ]; }
poll 30 backup_listed || walk_fail "the backup list shows no backup (text width $(backup_row))"
walk_shot backup_listed
walk_scheduled_backup_reminder
walk_schedule_switched_off

# ---- the second generation: sign-up, binding, the power-on password, rename -----------------------
# A second-generation token, not bound and without a power-on password, as a new user gets it.
step "a new second-generation token shows the binding login"
page_area "$work/page_first.png"
control "model 0 second"
control "unbind 0"
control "pin 0 -"
control "unplug 0"
poll 60 page_differs_from "$work/page_first.png" || walk_fail "the page did not change when the token was pulled out"
control "plug 0"
# Signed up with a mobile number and the check code the cloud sent, which binds the token; its
# power-on password set and confirmed on the token.
mobile=13800138000
sign_up_and_set_pin "$mobile"
step "rename the token by typing"
tab2 0
name_area() { grab_area "$1" $((wx + 265)) $((wy + 252)) 150 20; }
name_shown() { name_area "$work/name.png"; [ "$(text_width "$work/name.png")" -gt 0 ]; }
poll 30 name_shown || walk_fail "the home page shows no token name"
name_area "$work/name_before.png"
click $((wx + 500)) $((wy + 266))  # "修改名称"
rename_dialog() { dialog_of_height 130 160; }
poll 30 has rename_dialog || walk_fail "the rename dialog did not open"
read -r _ nx ny _ _ <<<"$(rename_dialog)"
type_text WalkKey
walk_shot rename
click $((nx + 154)) $((ny + 118))  # "保存"
poll 30 settled || walk_fail "the rename dialog did not close"
name_changed() { name_area "$work/name.png"; [ "$(differing_pixels "$work/name_before.png" "$work/name.png")" -gt 30 ]; }
poll 30 name_changed || walk_fail "the name shown did not change"
w=$(text_width "$work/name.png")
[ "$w" -ge 40 ] && [ "$w" -le 75 ] || walk_fail "the new name is $w pixels wide, not the width of WalkKey"
walk_shot renamed
page_area "$work/home_second.png"
walk_power_on_password_change 2468 1357
walk_factory_reset_forgotten_password "$mobile" abc12345 8642
tab2 0
step "the data tab shows the data page"
tab2 1
poll 30 data_page_drawn || walk_fail "the data page is not drawn (tab row spread $(spread "$work/tabs.png"))"
walk_shot second_data_page

walk_step=done
echo "walk: passed in $SECONDS s"
