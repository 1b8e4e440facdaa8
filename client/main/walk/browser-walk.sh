#!/usr/bin/env bash
# The browser walk: NQLClient.exe and the stand-in browser started by scripts/run, driven only by
# mouse clicks and typed keys on the X display and checked only by what it shows. A person types a
# recommended site's address into the browser, the side panel beside it offers to add an account,
# the account typed into the panel is saved and filled into the page's fields by NQX_BHO; a page
# reloaded is filled again by the account chosen in the panel's chooser; the quick-login page shows
# the saved site without 刷新; a look-alike address (user information before another host) gets
# nothing, and the panel offers it no account.
#   browser-walk.sh <win64 build folder> <folder of the host programs nqx-vtoken and nqx-vcloud>
# Screenshots: <build>/screenshots/browser_walk_*.png. A failure names the step that failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?win64 build folder}" && pwd)
host_bin=$(cd "${2:?host programs folder}" && pwd)
. "$root/scripts/wine-lib.sh"
. "$here/walk-lib.sh"

[ -f "$build/bin/nqx-standin-browser.exe" ] || { echo "browser walk: no stand-in browser in $build/bin" >&2; exit 1; }
walk_start browser_walk

# ---- the client with a second-generation token, bound by a sign-up, its power-on password set ----
step "the token is bound by a sign-up and gets its power-on password"
sign_up_and_set_pin 13900139000
walk_shot client

step "the quick-login tab starts the side panel"
click $((wx + 704)) $((wy + 110)) # "快登", the fifth tab
sleep 3
walk_shot quick_login
# The section of saved sites as it stands with nothing saved ("还没有保存账号的网站..."), the pointer
# away from it.
page_area() { # file
  xdotool mousemove --sync 0 0
  grab_area "$1" $((wx + 150)) $((wy + 185)) 730 100
}
page_area "$work/page_before.png"

# ---- the browser ---------------------------------------------------------------------------------
step "the stand-in browser opens"
control "browser"
browser_window() { xdotool search --onlyvisible --classname 'ieframe' 2>/dev/null | head -1; }
poll 60 said "NQX_BHO attached" || walk_fail "the stand-in browser did not attach NQX_BHO"
frame=
find_frame() { frame=$(xdotool search --onlyvisible --name 'Internet Explorer$' 2>/dev/null | head -1); [ -n "$frame" ]; }
poll 30 find_frame || walk_fail "no browser window appeared"
# The frame's client area as the browser reports it (a frame drawn by Wine takes room in the window).
read -r bx by bw <<<"$(grep -o 'client area at [0-9-]* [0-9-]* [0-9]*' "$work/run.out" | tail -1 | cut -d' ' -f4-)"
[ -n "${bw:-}" ] || walk_fail "the browser did not say where its client area stands"
# The address box spans the top of the frame's client area; the fields stand below it.
address_box() { click $((bx + bw / 2)) $((by + 17)); }
# The address typed into the browser's address box and Enter pressed: the browser goes there and
# says so. The side panel, showing beside it while the address is typed, leaves the browser in front.
go_to() { # address
  local before
  before=$(said_count "navigated to $1 (")
  address_box
  key ctrl+a
  type_text "$1"
  key Return
  navigated() { [ "$(said_count "navigated to $1 (")" -gt "$before" ]; }
  poll 15 navigated "$1"
}
field() { # row (0 the user name, 1 the password): the edit's rectangle x y w h on the screen
  echo $((bx + 150 + 4)) $((by + 34 + 16 + 30 * $1 + 4)) 250 16
}
field_text_width() { # row
  grab_area "$work/field.png" $(field "$1")
  text_width "$work/field.png"
}
fields_filled() { [ "$(field_text_width 0)" -ge 15 ] && [ "$(field_text_width 1)" -ge 15 ]; }
# Empty: no more than the caret of the field that has the focus (a pixel or two wide).
fields_empty() { [ "$(field_text_width 0)" -le 2 ] && [ "$(field_text_width 1)" -le 2 ]; }

step "a recommended site's address shows the panel's no-account view"
go_to "https://mail.example.com/login" || walk_fail "the browser did not show the mail site's page"
panel() { windows_sized 132 128 | tail -1; }
poll 30 has panel || walk_fail "the side panel did not appear beside the browser"
read -r _ px py _ _ <<<"$(panel)"
walk_shot no_account
poll 5 fields_empty || walk_fail "the page's fields are not empty before any fill (text widths $(field_text_width 0) and $(field_text_width 1))"

step "an account added in the panel is saved and filled into the page"
click $((px + 66)) $((py + 103)) # "添加账号"
add_window() { windows_sized 380 262 | tail -1; }
poll 30 has add_window || walk_fail "the add window did not open"
read -r _ ax ay _ _ <<<"$(add_window)"
click $((ax + 200)) $((ay + 69))
type_text "alice"
click $((ax + 180)) $((ay + 103))
type_text "Walk-pa55"
walk_shot add_account
click $((ax + 203)) $((ay + 223)) # "保存"
poll 30 said "field user filled" || walk_fail "the helper object filled no user name"
poll 10 said "field pwd filled" || walk_fail "the helper object filled no password"
poll 10 fields_filled || walk_fail "the page's fields do not show what was filled"
walk_shot filled

step "the quick-login page shows the saved site without 刷新"
# The main window comes to the front by a click on a bare spot of its title bar the browser leaves
# uncovered; the browser does again by a click on its own title bar.
click $((wx + 850)) $((wy + 50))
page_changed() {
  page_area "$work/page_after.png"
  [ "$(differing_pixels "$work/page_before.png" "$work/page_after.png")" -gt 200 ]
}
poll 10 page_changed || walk_fail "the quick-login page still shows no saved site"
walk_shot quick_login_saved
click $((bx + 300)) $((by - 8))

step "a reloaded page is filled by the account chosen in the panel"
go_to "https://mail.example.com/login" || walk_fail "the browser did not show the mail site's page again"
poll 10 fields_empty || walk_fail "the reloaded page's fields are not empty"
poll 30 has panel || walk_fail "the side panel does not show beside the reloaded page"
read -r _ px py _ _ <<<"$(panel)"
click $((px + 66)) $((py + 103)) # "选择账号"
chooser() { windows_sized 236 220 | tail -1; }
poll 30 has chooser || walk_fail "the account chooser did not open"
read -r _ cx cy _ _ <<<"$(chooser)"
walk_shot chooser
click $((cx + 70)) $((cy + 47)) # the first account's name
poll 20 fields_filled || walk_fail "choosing the account filled nothing"
walk_shot chosen

step "a look-alike address with the same form gets nothing and is offered no account"
go_to "https://mail.example.com;@evil.example/login" || walk_fail "the browser did not show the look-alike page"
poll 30 has panel || walk_fail "the side panel does not show beside the look-alike page"
read -r _ px py _ _ <<<"$(panel)"
click $((px + 66)) $((py + 34)) # the key picture fills at one click where it may
sleep 3
fields_empty || walk_fail "the look-alike page's fields were filled"
walk_shot look_alike
# The lower button is "添加账号" of the view without accounts; "选择账号" would list alice.
click $((px + 66)) $((py + 103))
poll 15 has add_window || walk_fail "the panel offered the mail site's account on the look-alike page"
has chooser && walk_fail "the chooser opened on the look-alike page"
read -r _ ax ay _ _ <<<"$(add_window)"
click $((ax + 312)) $((ay + 223)) # "取消"

# The install layout holds both builds of the helper object and scripts/run registered them: the
# page never offers the orange "修复浏览器插件" left of "刷新" (its check has long run by now).
step "the quick-login page offers no repair of the browser helper"
repair_pixels() {
  grab_area "$work/repair.png" $((wx + 690)) $((wy + 159)) 124 30
  convert "$work/repair.png" -fuzz 10% -fill black +opaque '#ff8a00' -fill white -opaque '#ff8a00' \
    -format '%[fx:int(mean*w*h)]' info:
}
n=$(repair_pixels)
[ "$n" -eq 0 ] || walk_fail "the quick-login page shows the repair button ($n orange pixels where it stands)"

walk_step=done
echo "walk: passed in $SECONDS s"
