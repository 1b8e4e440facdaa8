# The walk's means: real input on the X display (xdotool) and what the display shows (screen
# captures read with ImageMagick). Nothing here talks to the client's windows by message.
# shellcheck shell=bash

walk_step=starting
walk_fail() {
  echo "walk: FAILED at step \"$walk_step\": $*" >&2
  walk_shot "failed"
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
  local name=$1
  grab "$shots/walk_$name.png" && echo "walk: screenshot $shots/walk_$name.png"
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
