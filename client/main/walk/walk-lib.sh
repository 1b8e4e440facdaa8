# The walk's means: real input on the X display (xdotool) and what the display shows (screen
# captures read with ImageMagick). Nothing here talks to the client's windows by message.
# shellcheck shell=bash

walk_step=starting
walk_fail() {
  echo "walk: FAILED at step \"$walk_step\": $*" >&2
  # A session stopped (or started anew) under the walk takes the client with it: no fault of the client.
  if [ -n "${walk_session:-}" ] && [ "$(cat "$NQX_SESSION_DIR/session-id" 2>/dev/null)" != "$walk_session" ]; then
    echo "walk: the Wine session was stopped while the walk ran" >&2
  fi
  walk_shot "failed"
  # The windows on the screen then, newest last: which one stayed, or never came, is often the cause.
  local id
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    echo "walk: window shown: $(window_geometry "$id") \"$(xdotool getwindowname "$id" 2>/dev/null)\"" >&2
  done
  exit 1
}
step() {
  walk_step=$1
  echo "walk: step: $walk_step"
}

# Polls a command until it succeeds or the time (seconds) runs out: a loaded machine is slow, never
# wrong, so every wait is a generous poll and never a fixed sleep.
poll() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.3
  done
}

# Whether a command prints anything (a pipeline's status says nothing about that).
has() { [ -n "$("$@" 2>/dev/null)" ]; }

# Screen captures: the whole screen, or a rectangle of it (x y w h in screen pixels).
grab() { import -display "$DISPLAY" -window root "$1" 2>/dev/null; }
walk_shot() {
  local file=$shots/${shot_prefix:-walk}_$1.png
  grab "$file" && echo "walk: screenshot $file"
}
grab_area() { # file x y w h
  local file=$1 x=$2 y=$3 w=$4 h=$5 tmp
  tmp=$(mktemp --suffix=.png)
  grab "$tmp" && convert "$tmp" -crop "${w}x${h}+${x}+${y}" +repage "$file"
  rm -f "$tmp"
}
# Pixels that differ (by more than a little) between two captures of the same size.
differing_pixels() { compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 | sed 's/[^0-9].*//'; }
# The mean brightness of a capture, 0 to 100.
brightness() { convert "$1" -colorspace Gray -format '%[fx:int(100*mean)]' info:; }
# The brightness spread: 0 for a flat area, larger for drawn content.
spread() { convert "$1" -colorspace Gray -format '%[fx:int(100*standard_deviation)]' info:; }
# The colour of one pixel of a capture as rrggbb.
pixel() { convert "$1" -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6 | tr 'A-F' 'a-f'; }
# Columns of a capture that hold dark (text) pixels: prints "first last" or nothing.
dark_columns() {
  convert "$1" -colorspace Gray -threshold 55% -negate -scale "x1!" -threshold 0 txt:- 2>/dev/null |
    awk -F'[,:]' '/#FFFFFF|white/ {x = $1; if (first == "") first = x; last = x} END {if (first != "") print first, last}'
}

# The width of the dark pixels of a capture (0 when there are none).
text_width() { # capture: prints the width of its dark pixels
  local cols
  cols=$(dark_columns "$1")
  [ -n "$cols" ] || { echo 0; return; }
  set -- $cols
  echo $(($2 - $1 + 1))
}

# Windows of the client: the largest visible window whose name matches, as "id x y w h".
window_geometry() {
  local id=$1
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  [ -n "${WIDTH:-}" ] && echo "$id $X $Y $WIDTH $HEIGHT"
}
# Visible top-level windows of a given size (w h, give or take 40 pixels): ids, newest last.
windows_of_size() {
  local w=$1 h=$2 id geo
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    geo=$(window_geometry "$id") || continue
    set -- $geo
    local gw=$4 gh=$5
    if [ $((gw - w)) -le 40 ] && [ $((w - gw)) -le 40 ] && [ $((gh - h)) -le 40 ] && [ $((h - gh)) -le 40 ]; then
      echo "$geo"
    fi
  done
}

click() { # x y (screen)
  xdotool mousemove --sync "$1" "$2" click 1
}
type_text() { xdotool type --delay 80 "$1"; }
key() { xdotool key --delay 60 "$@"; }
# Visible top-level windows of exactly this size (give or take 2 pixels; a DuiLib shadow is 10
# larger): "id x y w h", newest last.
windows_sized() {
  local w=$1 h=$2 id geo
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    geo=$(window_geometry "$id") || continue
    set -- $geo
    local dw=$(($4 - w)) dh=$(($5 - h))
    if [ "${dw#-}" -le 2 ] && [ "${dh#-}" -le 2 ]; then echo "$geo"; fi
  done
}

# ---- The start every walk shares -----------------------------------------------------------------
# The tools and host programs checked, the walk's earlier screenshots removed, a working folder, the
# display of the ctest Wine session (or an Xvfb of the walk's own), an empty data folder for the
# client, scripts/run started as a person starts it (its controls fed through its standard input),
# and the client's main window awaited. Needs root, build and host_bin; leaves shots, work, appdata,
# control, said, said_count, main_window and the main window's place wx wy ww wh. Everything it
# started ends when the walk's shell exits.
walk_start() { # name of the screenshots' prefix (walk: walk_*.png)
  shot_prefix=$1
  local tool program n
  for tool in xdotool import convert compare; do
    command -v "$tool" >/dev/null || { echo "walk: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
  done
  for program in nqx-vtoken nqx-vcloud; do
    [ -x "$host_bin/$program" ] || { echo "walk: $host_bin/$program is missing: build the host preset first" >&2; exit 1; }
  done
  shots=$build/screenshots
  mkdir -p "$shots"
  rm -f "$shots/${shot_prefix}"_*.png
  work=$(mktemp -d)
  xvfb_pid= run_pid=
  trap walk_finish EXIT

  # The display of the ctest Wine session, or one of our own.
  wine_env "$build"
  walk_session=$(cat "$NQX_SESSION_DIR/session-id" 2>/dev/null)
  if [ -z "${DISPLAY:-}" ] && [ -s "$NQX_SESSION_DIR/display" ]; then DISPLAY=$(cat "$NQX_SESSION_DIR/display"); fi
  if [ -z "${DISPLAY:-}" ]; then
    exec 8< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null </dev/null)
    xvfb_pid=$!
    read -r n <&8
    DISPLAY=:$n
  fi
  export DISPLAY

  # The client's data folder starts empty: what the walk finds there, it made. Under ctest it is the
  # walk's own (NQX_TEST_APPDATA_DIR), else the prefix's.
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

  # A client that an earlier walk left on this display would answer for this one (its window is
  # named alike): the display must be free of them first.
  poll 60 no_client_window || walk_fail "a client's window from an earlier run is still on $DISPLAY"

  mkfifo "$work/controls"
  # The client marks the steps of its start in a trace: a slow start shows where its time went.
  run_started=$SECONDS
  NQX_START_TRACE=$(winepath_of "$work/start-trace.txt") \
    NQX_RUN_PREBUILT=1 NQX_RUN_STATE="$work/state" NQX_RUN_BUILD="$build" NQX_RUN_HOST_BIN="$host_bin" \
    setsid "$root/scripts/run" <"$work/controls" >"$work/run.out" 2>&1 &
  run_pid=$!
  exec 5>"$work/controls"

  step "the main window appears"
  poll 120 said "NQLClient.exe started" || walk_fail "scripts/run did not start the client"
  poll 120 has main_window || walk_fail "no window named Norqix appeared"
  # Its place once it has one: a window just mapped, or one that goes as the client starts, may
  # answer no geometry yet.
  main_window_placed() { has window_geometry "$(main_window)"; }
  poll 60 main_window_placed || walk_fail "the window named Norqix gives no place on the screen"
  read -r _ wx wy ww wh <<<"$(window_geometry "$(main_window)")"
  page_origin
  echo "walk: the main window shows $((SECONDS - run_started)) s after scripts/run started; $(client_start)"
}
# The client's start as its trace tells it: when it was shown and first painted (ms after the
# process began), or nothing when it has not come so far.
client_start() {
  [ -f "$work/start-trace.txt" ] || return 0
  awk '$3 == "shown" || $3 == "first" {printf "client %s at %d ms ", $3 == "first" ? "first painted" : "shown", $1}' \
    "$work/start-trace.txt"
}
# ---- The main window's pages and dialogs (its place wx wy ww wh from walk_start) ----------------
# The pages' origin inside the window (pageOriginX/Y of res/setting.json).
page_origin() { ox=$((wx + 10)) oy=$((wy + 10)); }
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
# The client's dialogs: its visible windows but the main window and its companion.
dialogs() {
  local id
  for id in $(xdotool search --onlyvisible --class nqlclient 2>/dev/null); do window_geometry "$id"; done |
    awk -v w="$ww" -v h="$wh" '$4 > 1 && $5 > 1 && !($4 == w && $5 == h)'
}
dialog_of_height() { # lowest highest: the newest dialog whose height lies between
  dialogs | awk -v lo="$1" -v hi="$2" '$5 >= lo && $5 <= hi' | tail -1
}
# No dialog, also a moment later: one box often follows another (the lists are read next).
settled() { ! has dialogs && sleep 1 && ! has dialogs; }
# The data page's item list: its heading "标题" drawn.
list_heading_drawn() {
  grab_area "$work/heading.png" $((ox + 210)) $((oy + 241)) 360 18
  [ "$(spread "$work/heading.png")" -ge 8 ]
}
# The second generation's five tabs, centred in the tab row.
tab2_x=(210 336 462 588 714)
tab2() { click $((wx + tab2_x[$1])) $((wy + 110)); }
# The lists and the tab row (white icons and names on the blue band) are drawn, and stay drawn.
tabs_drawn() {
  grab_area "$work/tabs.png" $((wx + 200)) $((wy + 75)) 520 70
  [ "$(spread "$work/tabs.png")" -ge 6 ]
}
data_page_drawn() { list_heading_drawn && tabs_drawn && sleep 2 && list_heading_drawn && tabs_drawn; }

# What walk_start started, stopped: scripts/run on TERM (a background job ignores INT) ends what it
# started; what it said is shown when the walk failed.
walk_finish() {
  exec 5>&- || true
  if [ -n "$run_pid" ]; then
    kill -TERM "$run_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL -- "-$run_pid" 2>/dev/null
    wait "$run_pid" 2>/dev/null
    # The next walk on this display starts only once these windows are gone; wait for it here, where
    # the time is this walk's.
    poll 30 no_client_window || echo "walk: a client's window stayed on $DISPLAY after the run ended" >&2
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ "${walk_step:-}" != done ] && [ -f "$work/run.out" ]; then
    echo "---- scripts/run said:" >&2
    tail -40 "$work/run.out" >&2
    if [ -f "$work/start-trace.txt" ]; then
      echo "---- the client's start (ms since its process began, CPU ms of its window's thread, step):" >&2
      cat "$work/start-trace.txt" >&2
    fi
  fi
  rm -rf "$work"
}
# scripts/run's controls (the token's, the cloud's, the stand-in browser) and what it has said.
control() {
  echo "walk: control: $1"
  echo "$1" >&5
}
said() { grep -q -- "$1" "$work/run.out"; }
said_count() { grep -c -- "$1" "$work/run.out"; }
main_window() { xdotool search --onlyvisible --name '^Norqix$' 2>/dev/null | head -1; }
# No visible window of a client (or of the stand-in browser it starts) on the display.
no_client_window() { ! has xdotool search --onlyvisible --class '^(nqlclient|nqx-standin-browser)'; }
# The token's state as nqx-vtoken lists it in answer to a list asked now: only lines after the
# question count, an earlier list's line says nothing about the token now.
token_state_is() { # pattern (after "gen2 ")
  local before
  before=$(wc -l <"$work/run.out")
  control "list"
  listed_since() { tail -n +"$(($1 + 1))" "$work/run.out" | grep -q -- "gen2 .*$2"; }
  poll 10 listed_since "$before" "$1"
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

# ---- The sign-up every walk with a second-generation token shares ---------------------------------
# An edit of a popup (x y w h in the popup at px py): clicked into and typed, again while nothing
# shows (a window just shown may drop the first keys).
popup_type() { # x y w h text
  local tries
  for tries in 1 2 3; do
    click $((px + $1 + $3 / 2)) $((py + $2 + $4 / 2))
    type_text "$5"
    popup_text() {
      grab_area "$work/popup_edit.png" $((px + $1 + 4)) $((py + $2 + 4)) $(($3 - 8)) $(($4 - 8))
      [ "$(text_width "$work/popup_edit.png")" -ge 20 ]
    }
    poll 5 popup_text "$@" && return 0
  done
  return 1
}
# ---- Which page the main window shows ----------------------------------------------------------------
# A page is told by points of its own (x y from the page's top left; the pages are 900x460 at the
# window's 10,150) and the colours each may show: its wide blue button at both ends, in any state
# (blue, lighter under the pointer, darker held down, pale while it cannot be pressed), and the
# white page just above or below it. The buttons of these pages overlap in height, and the sign-up
# window's "注册并绑定" sits over them: each page has a point that is white on every other page
# and on that window, so no two pages can match one capture (page_is checks that too).
page_blue='0099ff|33adff|007acc|b3dfff|b3b3b3'
declare -A page_points=(
  # "登录并绑定" (its row 244-280 of the page), white between it and the links.
  [bind_login]="310,268:$page_blue 590,268:$page_blue 310,252:$page_blue 590,286:ffffff"
  # The check code's "绑定" (212-248), white below it, and "重新发送" (its right end) beside the code's box.
  [bind_code]="310,218:$page_blue 590,240:$page_blue 310,255:ffffff 590,268:ffffff 595,130:$page_blue"
  # The power-on password set: "确定" (222-262) below the green line and the hint, white round it.
  [set_pin]="310,230:$page_blue 590,255:$page_blue 310,219:ffffff 590,268:ffffff"
)
# The colours of a capture at the page points given (x,y:...), one "x,y:rrggbb" a line.
page_point_colours() { # capture points...
  local file=$1 format= xy
  shift
  for xy in "$@"; do
    xy=${xy%%:*}
    format+="${xy}:%[hex:u.p{$((wx + 10 + ${xy%,*})),$((wy + 150 + ${xy#*,}))}]\n"
  done
  convert "$file" -format "$format" info: | sed 's/:\(......\).*/:\1/' | tr 'A-F' 'a-f'
}
# Whether a capture shows the page named: every point of it in one of its colours.
page_shows() { # capture page
  local points=${page_points[$2]} point want got
  # shellcheck disable=SC2086
  got=$(page_point_colours "$1" $points)
  for point in $points; do
    want=${point#*:}
    grep -qE "^${point%%:*}:($want)\$" <<<"$got" || return 1
  done
}
# The pages a capture shows: names, one a line.
pages_shown() { # capture
  local page
  for page in "${!page_points[@]}"; do page_shows "$1" "$page" && echo "$page"; done
}
# The main window shows this page now, and no other page matches the same capture: a capture that
# two pages match is a check that cannot tell them apart, a fault of the walk that ends it.
page_is() { # page
  local shown
  grab "$work/now.png"
  shown=$(pages_shown "$work/now.png")
  if [ "$(wc -w <<<"$shown")" -gt 1 ]; then
    cp "$work/now.png" "$shots/${shot_prefix:-walk}_ambiguous_page.png"
    walk_fail "one capture matches the pages $(echo $shown): the page checks cannot tell them apart"
  fi
  [ "$shown" = "$1" ]
}
bind_page() { page_is bind_login; }
# Whether a capture shows the power-on password pages' blue "确定" at x y in any of its states:
# blue, lighter under the pointer, darker while held down, pale while it cannot be pressed. The walk
# has just clicked it when it checks that the page has gone: a client slow to take the click still
# shows it under the pointer or held, which is the page still there, not a page gone.
pin_button_at() { # file x y
  case "$(pixel "$1" "$2" "$3")" in 0099ff | 33adff | 007acc | b3dfff) return 0 ;; *) return 1 ;; esac
}
# The page that sets the first power-on password.
set_pin_page() { page_is set_pin; }
not_set_pin_page() { ! set_pin_page; }

# Pixels of a capture that are clearly green (the success line's colour, not grey or blue).
green_pixels() {
  convert "$1" -fx '(g > r + 0.1 && g > b + 0.1) ? 1 : 0' -format '%[fx:int(mean * w * h + 0.5)]' info:
}

# The green line above the password page's title (the binding worked, or why it asks again): at
# least so many green pixels in the band of the given width, centred on the page.
password_page_green_line() { # width least
  grab_area "$work/green_line.png" $((wx + 460 - $1 / 2)) $((wy + 190)) "$1" 24
  [ "$(green_pixels "$work/green_line.png")" -ge "$2" ]
}

# The page says that the binding worked, no sign-up or binding window is left over it, and a
# password typed at once lands in its box.
walk_bound_page_is_ready() {
  step "the password page after the binding says that it worked"
  poll 10 password_page_green_line 300 30 || walk_fail "no green 恭喜您，绑定成功！ above the password page's title"
  walk_shot bound_page
  step "no sign-up window stays over the password page"
  no_popup() { [ -z "$(windows_sized 420 226)$(windows_sized 420 260)" ]; }
  poll 3 no_popup || walk_fail "a sign-up window is still shown over the password page"
  step "keys typed at once land in the password box"
  click $((wx + 385)) $((wy + 316))
  type_text 2468
  typed() {
    grab_area "$work/pin_box.png" $((wx + 316)) $((wy + 300)) 200 32
    [ "$(text_width "$work/pin_box.png")" -ge 20 ]
  }
  poll 5 typed || walk_fail "the password typed at once did not reach the box"
}

# A second-generation token that is not bound, on the binding login: signed up with the mobile
# number and the check code from what scripts/run prints of the cloud's outbox, which binds it;
# then the power-on password 2468 set and confirmed on the token.
sign_up_and_set_pin() { # mobile
  local mobile=$1 check_code at c
  local asked=$SECONDS
  poll 60 bind_page || walk_fail "the binding login did not show"
  echo "walk: the binding login shows $((SECONDS - asked)) s after the main window"
  walk_shot bind_login
  step "sign-up with a mobile number and the check code the cloud sent"
  sign_up() { windows_sized 420 260 | tail -1; }
  # One click, at once: nothing may hold the page the client shows at start.
  click $((wx + 334)) $((wy + 450)) # "快速注册"
  poll 30 has sign_up || walk_fail "the sign-up window did not open (the first click after start lost?)"
  read -r _ px py _ _ <<<"$(sign_up)"
  popup_type 41 59 338 34 "$mobile" || walk_fail "typing the mobile number shows nothing"
  click $((px + 323)) $((py + 130)) # "发送校验码"
  poll 30 said "check code sent to $mobile register" || walk_fail "the cloud sent no check code to $mobile"
  check_code=$(grep "check code sent to $mobile register" "$work/run.out" | tail -1 | awk '{print $NF}')
  popup_type 41 113 217 34 "$check_code" || walk_fail "typing the check code shows nothing"
  walk_shot sign_up
  # Round the popup the page behind shows, white, not a black frame (its shadow, which this display
  # cannot blend).
  grab "$work/now.png"
  for at in "$((px - 3)) $((py + 150))" "$((px + 200)) $((py + 263))"; do
    c=$(pixel "$work/now.png" $at)
    [ "$c" = ffffff ] || walk_fail "beside the sign-up window at $at the screen is $c, not the white page"
  done
  click $((px + 210)) $((py + 185)) # "下一步"
  password_window() { windows_sized 420 226 | tail -1; }
  poll 30 has password_window || walk_fail "the password step of the sign-up did not open"
  read -r _ px py _ _ <<<"$(password_window)"
  popup_type 41 59 338 34 abc12345 || walk_fail "typing the password shows nothing"
  popup_type 41 113 338 34 abc12345 || walk_fail "typing the password again shows nothing"
  walk_shot sign_up_password
  click $((px + 210)) $((py + 185)) # "注册并绑定"

  step "bound: the page asks to set the power-on password"
  poll 60 set_pin_page || walk_fail "the power-on password page did not show after the sign-up"
  walk_shot set_pin_shown
  # The page says 恭喜您，绑定成功！ only once the token holds the binding: listed bound now.
  token_state_is " bound" || walk_fail "the page that says the binding worked shows while the token is not bound"
  # Says the binding worked, and takes the password typed at once (2468).
  walk_bound_page_is_ready
  walk_shot set_pin
  step "the power-on password confirmed on the token"
  click $((wx + 385)) $((wy + 392)) # "确定"
  press_until 60 not_set_pin_page || walk_fail "the power-on password page stayed"
  token_state_is " bound pin-entered" || walk_fail "the token has no power-on password entered"
  walk_shot pin_set
}

# ---- The import of the data folder (settings window) ---------------------------------------------
# The gear opens the settings window; leaves its place in sx sy.
walk_open_settings() {
  click $((wx + 795)) $((wy + 24))
  settings_window() { windows_of_size 640 460 | tail -1; }
  poll 30 has settings_window || walk_fail "no settings window appeared"
  read -r _ sx sy _ _ <<<"$(settings_window)"
  sleep 1
}
# In the settings window at sx sy: "导入数据", the archive typed into the file dialog, and "确定" on
# the box that says the client restarts now.
walk_import_archive() { # archive (Unix path)
  step "the settings window's import takes the archive"
  click $((sx + 511)) $((sy + 266)) # "导入数据"
  file_dialog() { xdotool search --onlyvisible --name '请选择备份文件' 2>/dev/null | head -1; }
  poll 30 has file_dialog || walk_fail "no file dialog titled 请选择备份文件 appeared"
  walk_shot file_dialog
  sleep 1
  type_text "$(winepath_of "$1")"
  key Return
  restart_box() { xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -1; }
  poll 60 has restart_box || walk_fail "no box followed the import"
  walk_shot restart_box
  restarts_before=$(said_count "restarted itself")
  key Return
}

# The client ends and starts itself again after walk_import_archive: scripts/run says so once more
# and a main window of a new process shows. Leaves the new window's place in wx wy ww wh.
walk_follow_restart() { # the old client's window pid (xdotool)
  step "the client restarts itself"
  more_restarts() { [ "$(said_count "restarted itself")" -gt "$restarts_before" ]; }
  poll 120 more_restarts || walk_fail "scripts/run did not see the client restart"
  new_main_window() { local id; id=$(main_window) && [ -n "$id" ] && [ "$(xdotool getwindowpid "$id" 2>/dev/null)" != "$1" ]; }
  poll 120 new_main_window "$1" || walk_fail "no main window of a new process appeared"
  said "ended with code" && walk_fail "scripts/run ended with the old client"
  read -r _ wx wy ww wh <<<"$(window_geometry "$(main_window)")"
  page_origin
}
