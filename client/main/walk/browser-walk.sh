#!/usr/bin/env bash
# The browser walk: NQLClient.exe and the stand-in browser started by scripts/run, driven only by
# mouse clicks and typed keys on the X display and checked only by what it shows. A person types a
# recommended site's address into the browser, the side panel beside it offers to add an account,
# the account typed into the panel is saved and filled into the page's fields by NQX_BHO; a page
# reloaded is filled again by the account chosen in the panel's chooser; a look-alike address
# (user information before another host) gets nothing.
#   browser-walk.sh <win64 build folder> <folder of the host programs nqx-vtoken and nqx-vcloud>
# Screenshots: <build>/screenshots/browser_walk_*.png. A failure names the step that failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?win64 build folder}" && pwd)
host_bin=$(cd "${2:?host programs folder}" && pwd)
. "$root/scripts/wine-lib.sh"
. "$here/walk-lib.sh"
. "$here/walk-account.sh"

for tool in xdotool import convert compare; do
  command -v "$tool" >/dev/null || { echo "browser walk: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -x "$host_bin/nqx-vtoken" ] || { echo "browser walk: $host_bin/nqx-vtoken is missing: build the host preset" >&2; exit 1; }
[ -f "$build/bin/nqx-standin-browser.exe" ] || { echo "browser walk: no stand-in browser in $build/bin" >&2; exit 1; }

shots=$build/screenshots
mkdir -p "$shots"
rm -f "$shots"/browser_walk_*.png
walk_shot() { grab "$shots/browser_walk_$1.png" && echo "walk: screenshot $shots/browser_walk_$1.png"; }
work=$(mktemp -d)
xvfb_pid= run_pid=
stop_all() {
  exec 5>&- || true
  if [ -n "$run_pid" ]; then
    kill -TERM "$run_pid" 2>/dev/null # scripts/run stops what it started on TERM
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
trap stop_all EXIT

wine_env "$build"
if [ -z "${DISPLAY:-}" ] && [ -s "$NQX_SESSION_DIR/display" ]; then DISPLAY=$(cat "$NQX_SESSION_DIR/display"); fi
if [ -z "${DISPLAY:-}" ]; then
  exec 8< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null </dev/null)
  xvfb_pid=$!
  read -r n <&8
  DISPLAY=:$n
fi
export DISPLAY
# An empty data folder: the site's account file is made by this walk.
if [ -n "${NQX_TEST_APPDATA_DIR:-}" ]; then
  rm -rf "$NQX_TEST_APPDATA_DIR" && mkdir -p "$NQX_TEST_APPDATA_DIR"
  NQX_TEST_APPDATA=$(winepath_of "$NQX_TEST_APPDATA_DIR")
  export NQX_TEST_APPDATA
fi

mkfifo "$work/controls"
NQX_RUN_PREBUILT=1 NQX_RUN_STATE="$work/state" NQX_RUN_BUILD="$build" NQX_RUN_HOST_BIN="$host_bin" \
  setsid "$root/scripts/run" <"$work/controls" >"$work/run.out" 2>&1 &
run_pid=$!
exec 5>"$work/controls"
control() { echo "walk: control: $1"; echo "$1" >&5; }
said() { grep -q -- "$1" "$work/run.out"; }

# ---- the client with a second-generation token, bound by a sign-up, its power-on password set ----
step "the main window appears"
poll 120 said "NQLClient.exe started" || walk_fail "scripts/run did not start the client"
main_window() { xdotool search --onlyvisible --name '^Norqix$' 2>/dev/null | head -1; }
poll 120 has main_window || walk_fail "no window named Norqix appeared"
read -r _ wx wy _ _ <<<"$(window_geometry "$(main_window)")"
# Keys on the token count only while the client waits for one: pressed until what it confirms shows.
press_until() { # seconds check...
  local seconds=$1 end
  shift
  end=$((SECONDS + seconds))
  while :; do
    control "press 0"
    poll 4 "$@" && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
  done
}
step "the token is bound by a sign-up and gets its power-on password"
sign_up_and_set_pin 13900139000
control "list"
poll 10 said "gen2 .* bound pin-entered" || walk_fail "the token is not bound with its power-on password entered"
walk_shot client

step "the quick-login tab starts the side panel"
click $((wx + 704)) $((wy + 110)) # "快登", the fifth tab
sleep 3
walk_shot quick_login

# ---- the browser ---------------------------------------------------------------------------------
step "the stand-in browser opens"
control "browser"
browser_window() { xdotool search --onlyvisible --classname 'ieframe' 2>/dev/null | head -1; }
poll 60 said "NQX_BHO attached" || walk_fail "the stand-in browser did not attach NQX_BHO"
frame=
find_frame() { frame=$(xdotool search --onlyvisible --name 'Internet Explorer$' 2>/dev/null | head -1); [ -n "$frame" ]; }
poll 30 find_frame || walk_fail "no browser window appeared"
read -r _ bx by bw _ <<<"$(window_geometry "$frame")"
# The address box spans the top of the frame's client area; the fields stand below it.
address_box() { click $((bx + bw / 2)) $((by + 17)); }
# The side panel takes the focus when it first shows, which may be half-way through the typing:
# the address is typed again until the browser has gone there.
navigations=0
go_to() { # address
  local tries
  for tries in 1 2 3; do
    address_box
    key ctrl+a
    type_text "$1"
    key Return
    navigated() { [ "$(grep -c -- "navigated to $1 (" "$work/run.out")" -gt "$navigations" ]; }
    poll 5 navigated "$1" && break
  done
  navigations=$(grep -c -- "navigated to $1 (" "$work/run.out")
  [ "$navigations" -gt 0 ]
}
field() { # row (0 the user name, 1 the password): the edit's rectangle x y w h on the screen
  echo $((bx + 150 + 4)) $((by + 34 + 16 + 30 * $1 + 4)) 250 16
}
field_text_width() { # row
  grab_area "$work/field.png" $(field "$1")
  text_width "$work/field.png"
}
fields_filled() { [ "$(field_text_width 0)" -ge 15 ] && [ "$(field_text_width 1)" -ge 15 ]; }
fields_empty() { [ "$(field_text_width 0)" -eq 0 ] && [ "$(field_text_width 1)" -eq 0 ]; }

step "a recommended site's address shows the panel's no-account view"
go_to "https://mail.example.com/login" || walk_fail "the browser did not show the mail site's page"
panel() { windows_sized 132 128 | tail -1; }
poll 30 has panel || walk_fail "the side panel did not appear beside the browser"
read -r _ px py _ _ <<<"$(panel)"
walk_shot no_account
fields_empty || walk_fail "the page's fields are not empty before any fill"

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

step "a reloaded page is filled by the account chosen in the panel"
go_to "https://mail.example.com/login" || walk_fail "the browser did not show the mail site's page again"
poll 10 fields_empty || walk_fail "the reloaded page's fields are not empty"
read -r _ px py _ _ <<<"$(panel)"
click $((px + 66)) $((py + 103)) # "选择账号"
chooser() { windows_sized 236 220 | tail -1; }
poll 30 has chooser || walk_fail "the account chooser did not open"
read -r _ cx cy _ _ <<<"$(chooser)"
walk_shot chooser
click $((cx + 70)) $((cy + 47)) # the first account's name
poll 20 fields_filled || walk_fail "choosing the account filled nothing"
walk_shot chosen

step "a look-alike address with the same form gets nothing"
navigations=0
go_to "https://mail.example.com;@evil.example/login" || walk_fail "the browser did not show the look-alike page"
if has panel; then
  read -r _ px py _ _ <<<"$(panel)"
  click $((px + 66)) $((py + 34)) # the key picture fills at one click where it may
fi
sleep 3
fields_empty || walk_fail "the look-alike page's fields were filled"
walk_shot look_alike

walk_step=done
echo "walk: passed in $SECONDS s"
