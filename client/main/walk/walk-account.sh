# Walk steps shared by walks that need a second-generation token bound to a cloud account with its
# power-on password set: the sign-up through the binding login (the check code read from what
# scripts/run prints of the cloud's outbox), then the power-on password typed and confirmed on the
# token. Needs walk-lib.sh, and from the walk: wx wy (the main window), work, control, said,
# press_until.
# shellcheck shell=bash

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

# The binding login's blue button "登录并绑定"; the password page has white there.
bind_page() {
  grab "$work/now.png"
  [ "$(pixel "$work/now.png" $((wx + 460)) $((wy + 411)))" = 0099ff ] &&
    [ "$(pixel "$work/now.png" $((wx + 385)) $((wy + 392)))" = ffffff ]
}
# The power-on password page: its "确定" is pale while nothing is typed, blue once it can be pressed.
set_pin_page() {
  grab "$work/now.png"
  case "$(pixel "$work/now.png" $((wx + 385)) $((wy + 392)))" in 0099ff | b3dfff) return 0 ;; *) return 1 ;; esac
}
not_set_pin_page() { ! set_pin_page; }

# Signs up with a mobile number from the binding login, which binds the token; sets the power-on
# password 2468 and confirms it on the token.
sign_up_and_set_pin() { # mobile
  local mobile=$1 check_code
  poll 60 bind_page || walk_fail "the binding login did not show"
  sign_up() { windows_sized 420 330 | tail -1; }
  # One click, at once: nothing may hold the page the client shows at start.
  click $((wx + 334)) $((wy + 450)) # "快速注册"
  poll 30 has sign_up || walk_fail "the sign-up window did not open (the first click after start lost?)"
  read -r _ px py _ _ <<<"$(sign_up)"
  popup_type 41 59 338 34 "$mobile" || walk_fail "typing the mobile number shows nothing"
  click $((px + 323)) $((py + 130)) # "发送校验码"
  poll 30 said "check code sent to $mobile register" || walk_fail "the cloud sent no check code to $mobile"
  check_code=$(grep "check code sent to $mobile register" "$work/run.out" | tail -1 | awk '{print $NF}')
  popup_type 41 113 217 34 "$check_code" || walk_fail "typing the check code shows nothing"
  click $((px + 210)) $((py + 185)) # "下一步"
  password_window() { windows_sized 420 300 | tail -1; }
  poll 30 has password_window || walk_fail "the password step of the sign-up did not open"
  read -r _ px py _ _ <<<"$(password_window)"
  popup_type 41 59 338 34 abc12345 || walk_fail "typing the password shows nothing"
  popup_type 41 113 338 34 abc12345 || walk_fail "typing the password again shows nothing"
  click $((px + 210)) $((py + 185)) # "注册并绑定"
  poll 60 set_pin_page || walk_fail "the power-on password page did not show after the sign-up"
  click $((wx + 385)) $((wy + 316))
  type_text 2468
  click $((wx + 385)) $((wy + 392)) # "确定"
  press_until 60 not_set_pin_page || walk_fail "the power-on password page stayed"
}
