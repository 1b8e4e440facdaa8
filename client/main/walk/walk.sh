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

for tool in xdotool import convert compare; do
  command -v "$tool" >/dev/null || { echo "walk: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
for program in nqx-vtoken nqx-vcloud; do
  [ -x "$host_bin/$program" ] || { echo "walk: $host_bin/$program is missing: build the host preset first" >&2; exit 1; }
done

shots=$build/screenshots
mkdir -p "$shots"
rm -f "$shots"/walk_*.png
work=$(mktemp -d)
xvfb_pid=
run_pid=
finish() {
  exec 5>&- || true
  if [ -n "$run_pid" ]; then
    # scripts/run stops what it started on TERM (a background job ignores INT).
    kill -TERM "$run_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL -- "-$run_pid" 2>/dev/null
    wait "$run_pid" 2>/dev/null
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ "${walk_step:-}" != done ] && [ -f "$work/run.out" ]; then
    echo "---- scripts/run said:" >&2
    tail -40 "$work/run.out" >&2
  fi
  rm -rf "$work"
}
trap finish EXIT

# The display of the ctest Wine session, or one of our own.
wine_env "$build"
if [ -z "${DISPLAY:-}" ] && [ -s "$NQX_SESSION_DIR/display" ]; then DISPLAY=$(cat "$NQX_SESSION_DIR/display"); fi
if [ -z "${DISPLAY:-}" ]; then
  exec 8< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null </dev/null)
  xvfb_pid=$!
  read -r n <&8
  DISPLAY=:$n
fi
export DISPLAY

# The client's data folder starts empty, so the backup list holds only what this walk makes. Under
# ctest it is the walk's own (NQX_TEST_APPDATA_DIR), else the prefix's.
if [ -n "${NQX_TEST_APPDATA_DIR:-}" ]; then
  rm -rf "$NQX_TEST_APPDATA_DIR"
  mkdir -p "$NQX_TEST_APPDATA_DIR"
  NQX_TEST_APPDATA=$(winepath_of "$NQX_TEST_APPDATA_DIR")
  export NQX_TEST_APPDATA
  appdata=$NQX_TEST_APPDATA_DIR/Norqal
else
  appdata=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Norqal
  rm -rf "$appdata"
fi

# scripts/run as a person starts it; its controls go through its standard input.
mkfifo "$work/controls"
NQX_RUN_PREBUILT=1 NQX_RUN_STATE="$work/state" NQX_RUN_BUILD="$build" NQX_RUN_HOST_BIN="$host_bin" \
  setsid "$root/scripts/run" <"$work/controls" >"$work/run.out" 2>&1 &
run_pid=$!
exec 5>"$work/controls"
control() {
  echo "walk: control: $1"
  echo "$1" >&5
}
said() { grep -q -- "$1" "$work/run.out"; }
said_count() { grep -c -- "$1" "$work/run.out"; }

# ---- the client appears ------------------------------------------------------------------------
step "the main window appears"
poll 120 said "NQLClient.exe started" || walk_fail "scripts/run did not start the client"
main_window() { xdotool search --onlyvisible --name '^Norqix$' 2>/dev/null | head -1; }
poll 120 has main_window || walk_fail "no window named Norqix appeared"
read -r _ wx wy ww wh <<<"$(window_geometry "$(main_window)")"
[ "${ww:-0}" -ge 900 ] && [ "${wh:-0}" -ge 600 ] || walk_fail "the main window is ${ww}x${wh}, not at least 900x600"
# The pages' origin inside the window (pageOriginX/Y of res/setting.json).
ox=$((wx + 10)) oy=$((wy + 10))
page_area() { grab_area "$1" "$ox" $((oy + 145)) 900 410; }
# The page shown changes: the page area differs from the capture given by many pixels.
page_differs_from() {
  page_area "$work/now.png"
  [ "$(differing_pixels "$1" "$work/now.png")" -gt 3000 ]
}
# The page shown is the one of the capture given (give or take a caret or a hover).
page_like() {
  page_area "$work/now.png"
  [ "$(differing_pixels "$1" "$work/now.png")" -lt 1500 ]
}
# The page has stopped changing: two captures a moment apart are alike. A slow client draws in
# steps, and a capture taken half-way is no state at all.
page_settled() {
  page_area "$work/settle_a.png"
  sleep 1.5
  page_area "$work/settle_b.png"
  [ "$(differing_pixels "$work/settle_a.png" "$work/settle_b.png")" -lt 200 ]
}
# Keys on the token count only while the client waits for one: pressed again until what it
# confirms shows (a press while nothing waits is ignored by the token).
press_until() { # seconds check...
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while :; do
    control "press 0"
    poll 4 "$@" && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
  done
}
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
# The client's dialogs: its visible windows but the main window and its companion.
dialogs() {
  local id
  for id in $(xdotool search --onlyvisible --class nqlclient 2>/dev/null); do window_geometry "$id"; done |
    awk -v w="$ww" -v h="$wh" '$4 > 1 && $5 > 1 && !($4 == w && $5 == h)'
}
dialog_of_height() { # lowest highest: the newest dialog whose height lies between
  dialogs | awk -v lo="$1" -v hi="$2" '$5 >= lo && $5 <= hi' | tail -1
}
step "the data tab asks for the power-on password on the token"
tab 1
poll 30 has dialog_of_height 100 130 || walk_fail "no box asking for the power-on password appeared"
read -r _ bx by bw bh <<<"$(dialog_of_height 100 130)"
walk_shot pin_box
control "enter 0 2468"
# No dialog, also a moment later: one box often follows another (the lists are read next).
settled() { ! has dialogs && sleep 1 && ! has dialogs; }
poll 60 settled || walk_fail "the box did not close after the password was entered on the token"
# Where the box stood, the lists show again: the item list's heading "标题" is drawn there, not an
# empty frame.
step "the data page is drawn again where the box stood"
list_heading_drawn() {
  grab_area "$work/heading.png" $((ox + 210)) $((oy + 241)) 360 18
  [ "$(spread "$work/heading.png")" -ge 8 ]
}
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
# The binding login's blue button "登录并绑定"; the password page has white there.
bind_page() { grab "$work/now.png"; [ "$(pixel "$work/now.png" $((wx + 460)) $((wy + 411)))" = 0099ff ] &&
  [ "$(pixel "$work/now.png" $((wx + 385)) $((wy + 392)))" = ffffff ]; }
poll 60 bind_page || walk_fail "the binding login did not show"
walk_shot bind_login
step "sign-up with a mobile number and the check code the cloud sent"
click $((wx + 334)) $((wy + 450))  # "快速注册"
sign_up() { windows_sized 420 330 | tail -1; }
poll 30 has sign_up || walk_fail "the sign-up window did not open"
read -r _ px py _ _ <<<"$(sign_up)"
# An edit of a popup (x y w h in the popup): clicked into and typed, again while nothing shows
# (a window just shown may drop the first keys).
popup_type() { # x y w h text
  local tries
  for tries in 1 2 3; do
    click $((px + $1 + $3 / 2)) $((py + $2 + $4 / 2))
    type_text "$5"
    popup_text() { grab_area "$work/popup_edit.png" $((px + $1 + 4)) $((py + $2 + 4)) $(($3 - 8)) $(($4 - 8)); [ "$(text_width "$work/popup_edit.png")" -ge 20 ]; }
    poll 5 popup_text "$@" && return 0
  done
  return 1
}
mobile=13800138000
popup_type 41 59 338 34 "$mobile" || walk_fail "typing the mobile number shows nothing"
click $((px + 323)) $((py + 130))  # "发送校验码"
poll 30 said "check code sent to $mobile register" || walk_fail "the cloud sent no check code to $mobile"
check_code=$(grep "check code sent to $mobile register" "$work/run.out" | tail -1 | awk '{print $NF}')
popup_type 41 113 217 34 "$check_code" || walk_fail "typing the check code shows nothing"
walk_shot sign_up
# Round the popup the page behind shows, white, not a black frame (its shadow, which this display
# cannot blend).
grab "$work/now.png"
for at in "$((px - 3)) $((py + 150))" "$((px + 200)) $((py + 333))"; do
  c=$(pixel "$work/now.png" $at)
  [ "$c" = ffffff ] || walk_fail "beside the sign-up window at $at the screen is $c, not the white page"
done
click $((px + 210)) $((py + 185))  # "下一步"
password_window() { windows_sized 420 300 | tail -1; }
poll 30 has password_window || walk_fail "the password step of the sign-up did not open"
read -r _ px py _ _ <<<"$(password_window)"
popup_type 41 59 338 34 abc12345 || walk_fail "typing the password shows nothing"
popup_type 41 113 338 34 abc12345 || walk_fail "typing the password again shows nothing"
click $((px + 210)) $((py + 185))  # "注册并绑定"
step "bound: the page asks to set the power-on password"
# Its "确定" is pale while nothing is typed, blue once it can be pressed.
set_pin_page() {
  grab "$work/now.png"
  case "$(pixel "$work/now.png" $((wx + 385)) $((wy + 392)))" in 0099ff | b3dfff) return 0 ;; *) return 1 ;; esac
}
poll 60 set_pin_page || walk_fail "the power-on password page did not show after the sign-up"
control "list"
poll 10 said "gen2 .* bound" || walk_fail "the token is not bound after the sign-up"
walk_shot set_pin
step "the power-on password typed and confirmed on the token"
click $((wx + 385)) $((wy + 316))
type_text 2468
click $((wx + 385)) $((wy + 392))  # "确定"
not_set_pin_page() { ! set_pin_page; }
press_until 60 not_set_pin_page || walk_fail "the power-on password page stayed"
control "list"
poll 10 said "gen2 .* bound pin-entered" || walk_fail "the token has no power-on password entered"
walk_shot pin_set
step "rename the token by typing"
# The second generation's five tabs, centred in the tab row.
tab2_x=(210 336 462 588 714)
tab2() { click $((wx + tab2_x[$1])) $((wy + 110)); }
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
# The lists and the tab row (white icons and names on the blue band) are drawn, and stay drawn.
tabs_drawn() {
  grab_area "$work/tabs.png" $((wx + 200)) $((wy + 75)) 520 70
  [ "$(spread "$work/tabs.png")" -ge 6 ]
}
data_page_drawn() { list_heading_drawn && tabs_drawn && sleep 2 && list_heading_drawn && tabs_drawn; }
poll 30 data_page_drawn || walk_fail "the data page is not drawn (tab row spread $(spread "$work/tabs.png"))"
walk_shot second_data_page

walk_step=done
echo "walk: passed in $SECONDS s"
