#!/usr/bin/env bash
# A road of the walk: an item saved on a second-generation token, its password confirmed with the
# key press the screen asks for. The token takes the item at once (the client says "请等待" and no
# key is needed); the password typed on the PC goes to the token, the screen shows the token and
# asks for its OK key, and the key press ends the step with the password on the token.
#
# Sourced by the walk: walk_item_keypress runs in the walk's context (its helpers, the main window's
# place, the token's controls) with a second-generation token bound to an account and its power-on
# password entered. Run on its own (ctest client_walk_item_keypress) it runs the walk first, which
# leaves the client so, then this road:
#   walk-item-keypress.sh <win64 build folder> <folder of the host programs nqx-vtoken and nqx-vcloud>
# Screenshots: <build>/screenshots/walk_item_keypress_*.png; run on its own, the walk's and the road's
# are keypress_walk_*.png.

walk_item_keypress() {
  local title=shop
  step "a second-generation item is saved at once and its password step follows"
  token_state_is " bound pin-entered" || walk_fail "the road needs a bound second-generation token with its password entered"
  tab2 1
  poll 30 data_page_drawn || walk_fail "the data page is not drawn"
  click $((ox + 46)) $((oy + 216)) # the add button
  # The second generation's editor: 374 x 273 dialog units.
  item_editor() { dialog_of_height 380 520; }
  poll 30 has item_editor || walk_fail "the item editor did not open"
  local ex ey ew eh
  read -r _ ex ey ew eh <<<"$(item_editor)"
  ed_unit() { echo $((ex + $1 * ew / 374)) $((ey + $2 * eh / 273)); }
  ed_typed() { # x y w h (dialog units): the box shows typed text
    local x y
    read -r x y <<<"$(ed_unit "$1" "$2")"
    grab_area "$work/ed_box.png" $((x + 3)) $((y + 3)) $(($3 * ew / 374 - 6)) $(($4 * eh / 273 - 6))
    [ "$(text_width "$work/ed_box.png")" -ge 8 ]
  }
  ed_type() { # x y w h text: clicked into and typed, again while a new window drops the keys
    local tries
    for tries in 1 2 3; do
      click $(ed_unit $(($1 + $3 / 2)) $(($2 + $4 / 2)))
      type_text "$5"
      poll 5 ed_typed "$1" "$2" "$3" "$4" && return 0
    done
    return 1
  }
  ed_type 56 32 210 14 "$title" || walk_fail "typing the title shows nothing"
  ed_type 56 104 210 14 bob || walk_fail "typing the account shows nothing"
  walk_shot item_keypress_editor
  click $(ed_unit 142 249) # "保存"
  # No key is asked for the item itself: the password step opens by itself.
  password_step() { dialog_of_height 230 340; }
  poll 30 has password_step || walk_fail "the password step did not follow the save (a wait for the token's key nobody is asked for?)"
  control "item 0 $title"
  poll 10 said "item $title without password" || walk_fail "the token does not hold the item $title"

  step "the item's password typed on the PC, the screen asks for the key on the token"
  local ax ay aw ah
  read -r _ ax ay aw ah <<<"$(password_step)"
  pw_unit() { echo $((ax + $1 * aw / 280)) $((ay + $2 * ah / 151)); }
  # Where the waiting face shows the token's picture the entry face is blank.
  token_picture() { grab_area "$1" $((ax + 95)) $((ay + 138)) 300 100; }
  # The entry face once drawn: two captures a moment apart alike (a window half drawn is no face).
  entry_drawn() {
    token_picture "$work/pw_entry.png"
    sleep 0.5
    token_picture "$work/pw_entry_again.png"
    [ "$(differing_pixels "$work/pw_entry.png" "$work/pw_entry_again.png")" -lt 50 ]
  }
  poll 15 entry_drawn || walk_fail "the password step does not settle"
  local tries
  for tries in 1 2 3; do
    click $(pw_unit 115 33)
    type_text s3cret-pass
    pw_typed() {
      local x y
      read -r x y <<<"$(pw_unit 40 26)"
      grab_area "$work/pw_box.png" $((x + 3)) $((y + 3)) $((150 * aw / 280 - 6)) $((14 * ah / 151 - 6))
      [ "$(text_width "$work/pw_box.png")" -ge 20 ]
    }
    poll 5 pw_typed && break
  done
  pw_typed || walk_fail "typing the password shows nothing"
  click $(pw_unit 173 135) # "下一步"
  # The waiting face: the token's picture under the line "请在Norqal上查看密码，无误后请在Norqal上点OK继续".
  asks_key() {
    token_picture "$work/pw_waiting.png"
    [ "$(differing_pixels "$work/pw_entry.png" "$work/pw_waiting.png")" -gt 500 ]
  }
  poll 30 asks_key || walk_fail "the screen does not ask for the key on the token (the token's picture is not shown)"
  walk_shot item_keypress_asked

  step "the key pressed on the token ends the step with the password on the token"
  # A press counts only once the token waits for it: pressed again until the step goes.
  no_password_step() { ! has password_step; }
  press_until 40 no_password_step || walk_fail "the password step stayed after the key was pressed"
  control "item 0 $title"
  poll 10 said "item $title with password" || walk_fail "the token holds no password for $title"
  walk_shot item_keypress_done
}

# Run on its own: the walk, then this road.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  walk_shots=keypress_walk
  # shellcheck source=walk.sh
  . "$(cd "$(dirname "$0")" && pwd)/walk.sh" "$@"
  walk_item_keypress
  walk_step=done
  echo "walk: the item road with the key press passed in $SECONDS s"
fi
