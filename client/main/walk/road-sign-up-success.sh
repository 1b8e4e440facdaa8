# The walk's check of the page that follows a sign-up or a binding, sourced by walk.sh: called as
# soon as the power-on password page shows (set_pin_page of walk-account.sh), before anything is
# typed there. It uses walk.sh's means (click, type_text, poll, grab_area) and the main window's
# place (wx, wy).
# shellcheck shell=bash

# Pixels of a capture that are clearly green (the success line's colour, not grey or blue).
green_pixels() {
  convert "$1" -fx '(g > r + 0.1 && g > b + 0.1) ? 1 : 0' -format '%[fx:int(mean * w * h + 0.5)]' info:
}

# The page says that the binding worked, no sign-up or binding window is left over it, and a
# password typed at once lands in its box.
walk_bound_page_is_ready() {
  step "the password page after the binding says that it worked"
  bound_line() {
    grab_area "$work/bound_line.png" $((wx + 310)) $((wy + 190)) 300 24
    [ "$(green_pixels "$work/bound_line.png")" -ge 30 ]
  }
  poll 10 bound_line || walk_fail "no green 恭喜您，绑定成功！ above the password page's title"
  walk_shot bound_page
  step "no sign-up window stays over the password page"
  no_popup() { [ -z "$(windows_sized 420 300)$(windows_sized 420 330)" ]; }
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
