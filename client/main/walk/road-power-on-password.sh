# The walk's roads round the second generation's power-on password, sourced by walk.sh: the change
# from the home page, and the factory reset of a person who forgot it, through to the binding and a
# new password. They use walk.sh's means (click, control, press_until, the page checks) and its
# main window's place (wx, wy).
# shellcheck shell=bash

# The page that asks for the power-on password (shorter than the one that sets it): its edit, its
# "确定" (pale while empty, blue once it can be pressed) and the reset link below.
enter_pin_page() {
  grab "$work/now.png"
  pin_button_at "$work/now.png" $((wx + 375)) $((wy + 334))
}
not_enter_pin_page() { ! enter_pin_page; }

# Esc typed into the password box of the page asking for the password: the exit question, answered
# with 取消; the page is still there, and what is typed next lands in its box.
walk_escape_keeps_the_page() {
  step "Esc on the password page asks whether to exit; 取消 keeps the page"
  click $((wx + 375)) $((wy + 258))
  key Escape
  exit_question() { dialog_of_height 80 250; }
  poll 15 has exit_question || walk_fail "Esc on the password page asked nothing"
  read -r _ qx qy qw qh <<<"$(exit_question)"
  walk_shot exit_question
  # Its template is 196 x 88 dialog units; "取消" stands at 132,66 and is 51 x 14.
  click $((qx + 157 * qw / 196)) $((qy + 73 * qh / 88))
  poll 15 settled || walk_fail "the exit question did not close on 取消"
  poll 10 enter_pin_page || walk_fail "the password page is gone after Esc and 取消"
  click $((wx + 375)) $((wy + 258))
  type_text 1
  one_mark() {
    grab_area "$work/pin_box.png" $((wx + 285)) $((wy + 246)) 150 24
    [ "$(text_width "$work/pin_box.png")" -ge 3 ]
  }
  poll 5 one_mark || walk_fail "what was typed after Esc and 取消 did not reach the password box"
  walk_shot after_escape
  key BackSpace
}

# A DuiLib message box of the client: "id x y w h".
message_box() { windows_sized 380 196 | tail -1; }

# From the home page of a second-generation token whose password old is entered: the change to new
# typed in the change window, each step confirmed on the token; then the token, unplugged and
# plugged in, takes the new password on the client's page.
walk_power_on_password_change() { # old new
  local old=$1 new=$2
  step "the home page offers the change of the power-on password"
  tab2 0
  pin_button() { grab_area "$work/pin_button.png" $((wx + 462)) $((wy + 291)) 76 18; [ "$(text_width "$work/pin_button.png")" -ge 30 ]; }
  poll 30 pin_button || walk_fail "no 修改密码 button beside the rename on the home page"
  walk_shot pin_change_offered
  click $((wx + 500)) $((wy + 300))  # "修改密码"
  change_window() { windows_sized 420 250 | tail -1; }
  poll 30 has change_window || walk_fail "the password change window did not open"
  read -r _ mx my _ _ <<<"$(change_window)"
  # The input face: the edit's frame is drawn; the waiting face hides it.
  input_face() { grab "$work/now.png"; [ "$(pixel "$work/now.png" $((mx + 96)) $((my + 123)))" = cccccc ]; }
  waiting_face() { ! input_face; }
  # A red line above the edit says what went wrong.
  no_complaint() { grab_area "$work/complaint.png" $((mx + 41)) $((my + 81)) 338 24; [ "$(text_width "$work/complaint.png")" -eq 0 ]; }
  poll 15 input_face || walk_fail "the change window shows no password box"

  step "the current power-on password typed and confirmed on the token"
  click $((mx + 210)) $((my + 123))
  type_text "$old"
  walk_shot pin_change_old
  click $((mx + 210)) $((my + 186))  # "下一步"
  poll 15 waiting_face || walk_fail "the change window does not ask for the key on the token"
  walk_shot pin_change_press
  press_until 60 input_face || walk_fail "the change window did not come back for the new password"
  no_complaint || walk_fail "the change window refused the current password"

  step "the new power-on password typed and confirmed on the token"
  click $((mx + 210)) $((my + 123))
  type_text "$new"
  walk_shot pin_change_new
  click $((mx + 210)) $((my + 186))  # "下一步"
  press_until 60 has message_box || walk_fail "no word came after the new password was confirmed on the token"
  walk_shot pin_changed
  read -r _ bx by _ _ <<<"$(message_box)"
  click $((bx + 311)) $((by + 154))  # "确定"
  poll 30 settled || walk_fail "the change window and its message did not close"
  token_state_is " bound pin-entered" || walk_fail "the token is not left with its password entered"

  step "the token, plugged in again, takes the new power-on password"
  control "unplug 0"
  # Put back only once the page without token shows (the client has handled the removal).
  poll 60 page_like "$work/unplugged.png" || walk_fail "the page without token did not show when the token was pulled out"
  control "plug 0"
  poll 60 enter_pin_page || walk_fail "the page asking for the power-on password did not show"
  walk_shot pin_enter_new
  walk_escape_keeps_the_page

  step "the new power-on password typed and sent with Enter"
  click $((wx + 375)) $((wy + 258))
  type_text "$new"
  key Return
  press_until 60 not_enter_pin_page || walk_fail "the token did not take the new power-on password sent with Enter"
  token_state_is " bound pin-entered" || walk_fail "the token's password is not entered after the new one was typed"
}

# The token plugged in again asks for its password; the person forgot it: the reset page says so,
# the account behind the token authorises the reset, the token confirms it on its key, and the
# window after it leads to the binding, which ends on a new power-on password.
walk_factory_reset_forgotten_password() { # account password new-pin
  local account=$1 secret=$2 pin=$3
  step "a forgotten power-on password leads to the factory reset page"
  control "unplug 0"
  # Put back only once the page without token shows (the client has handled the removal).
  poll 60 page_like "$work/unplugged.png" || walk_fail "the page without token did not show when the token was pulled out"
  control "plug 0"
  poll 60 enter_pin_page || walk_fail "the page asking for the power-on password did not show"
  click $((wx + 460)) $((wy + 528))  # "忘记密码？重置Norqal", centred below the page
  reset_offer() { windows_sized 400 210 | tail -1; }
  poll 30 has reset_offer || walk_fail "no window offered the reset"
  read -r _ ix iy _ _ <<<"$(reset_offer)"
  walk_shot reset_offer
  click $((ix + 216)) $((iy + 169))  # "重置Norqal"
  # The reset page: its blue "重置Norqal" below the inputs of its centred column (left of its text).
  reset_page() { grab "$work/now.png"; [ "$(pixel "$work/now.png" $((wx + 300)) $((wy + 471)))" = 0099ff ]; }
  poll 30 reset_page || walk_fail "the factory reset page did not show"
  walk_shot reset_page_forgotten
  token_state_is "bound pin-set tries" || walk_fail "the token is not as the person left it (bound, password set, not locked)"

  step "the reset authorised by the account and confirmed on the token"
  click $((wx + 460)) $((wy + 245))
  type_text "$account"
  click $((wx + 460)) $((wy + 301))
  type_text "$secret"
  local sent
  sent=$(said_count "check code sent to $account unlock")
  click $((wx + 580)) $((wy + 357))  # "发送校验码"
  code_sent() { [ "$(said_count "check code sent to $account unlock")" -gt "$sent" ]; }
  poll 30 code_sent || walk_fail "the cloud sent no check code for the reset"
  local code
  code=$(grep "check code sent to $account unlock" "$work/run.out" | tail -1 | awk '{print $NF}')
  click $((wx + 400)) $((wy + 357))
  type_text "$code"
  walk_shot reset_filled
  click $((wx + 460)) $((wy + 471))  # "重置Norqal"
  reset_done() { windows_sized 380 196 | tail -1; }
  press_until 60 has reset_done || walk_fail "no window said the reset was done after the key on the token"
  read -r _ dx dy _ _ <<<"$(reset_done)"
  walk_shot reset_done
  token_state_is "unbound no-pin" || walk_fail "the token is not in its factory state after the reset"

  step "the window after the reset leads to the binding"
  click $((dx + 299)) $((dy + 155))  # "去绑定"
  poll 60 bind_page || walk_fail "the binding login did not show after the reset"
  walk_shot bind_again
  click $((wx + 460)) $((wy + 249))
  type_text "$account"
  click $((wx + 460)) $((wy + 303))
  type_text "$secret"
  sent=$(said_count "check code sent to $account bind")
  click $((wx + 460)) $((wy + 412))  # "登录并绑定"
  poll 30 code_sent_bind || walk_fail "the cloud sent no check code for the binding"
  code=$(grep "check code sent to $account bind" "$work/run.out" | tail -1 | awk '{print $NF}')
  click $((wx + 400)) $((wy + 269))
  type_text "$code"
  walk_shot bind_again_code
  click $((wx + 460)) $((wy + 380))  # "绑定"
  poll 60 set_pin_page || walk_fail "the power-on password page did not show after the binding"
  token_state_is " bound no-pin" || walk_fail "the page that says the binding worked shows while the token is not bound again"

  step "a new power-on password after the reset"
  click $((wx + 385)) $((wy + 316))
  type_text "$pin"
  click $((wx + 385)) $((wy + 392))  # "确定"
  press_until 60 not_set_pin_page || walk_fail "the power-on password page stayed"
  token_state_is " bound pin-entered" || walk_fail "the token has no power-on password entered"
  walk_shot reset_road_home
}
code_sent_bind() { [ "$(said_count "check code sent to $account bind")" -gt "$sent" ]; }
