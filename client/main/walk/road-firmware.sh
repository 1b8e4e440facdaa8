# The walk's firmware road, sourced by walk-restore-firmware.sh: on a bound second-generation token
# with its power-on password entered, the firmware page shows the version the cloud offers beside
# "新版本信息："; 升级 asks whether to back up first, and only once the person agreed does the page
# say that a backup runs; the backup and the upgrade confirmed on the token; the token restarts and
# the password page says why it asks again; the firmware page then shows the version offered as
# the token's own, and nothing newer. It uses the walk's means (walk-lib.sh).
# shellcheck shell=bash

# The firmware page's texts (page origin ox oy): the token's version, the one offered beside its
# heading, the upgrade's line at the bottom.
firmware_version_area() { grab_area "$1" $((ox + 158)) $((oy + 180)) 221 24; }
firmware_offer_area() { grab_area "$1" $((ox + 158)) $((oy + 223)) 221 24; }
firmware_line_area() { grab_area "$1" $((ox + 50)) $((oy + 550)) 360 24; }
firmware_line_empty() { firmware_line_area "$work/fw_line.png"; [ "$(text_width "$work/fw_line.png")" -eq 0 ]; }
firmware_line_says() { firmware_line_area "$work/fw_line.png"; [ "$(text_width "$work/fw_line.png")" -ge 100 ]; }

walk_firmware_upgrade() { # power-on password
  local pin=$1
  step "the firmware page shows the version offered beside its heading"
  tab2 2
  offer_shown() { firmware_offer_area "$work/fw_offer.png"; [ "$(text_width "$work/fw_offer.png")" -ge 30 ]; }
  poll 60 offer_shown || walk_fail "nothing stands beside 新版本信息： (text width $(text_width "$work/fw_offer.png"))"
  firmware_version_area "$work/fw_version_before.png"
  [ "$(text_width "$work/fw_version_before.png")" -ge 30 ] || walk_fail "the page shows no version of the token"
  # The offer and the token's version are drawn alike: they differ as their versions do.
  [ "$(differing_pixels "$work/fw_offer.png" "$work/fw_version_before.png")" -ge 20 ] ||
    walk_fail "the version offered looks like the token's own"
  firmware_line_empty || walk_fail "the upgrade's line says something before 升级"
  walk_shot firmware_offer

  step "升级 asks whether to back up first; the page says nothing of a backup yet"
  click $((ox + 430)) $((oy + 191)) # "升级", beside the versions
  question() { windows_sized 420 210 | tail -1; }
  poll 30 has question || walk_fail "no question whether to back up before the upgrade"
  local qx qy
  read -r _ qx qy _ _ <<<"$(question)"
  sleep 1
  firmware_line_empty || walk_fail "the page says a backup runs while the question is still open"
  walk_shot firmware_backup_question
  click $((qx + 243)) $((qy + 169)) # "开始备份"
  poll 30 firmware_line_says || walk_fail "the page does not say that the backup runs"
  walk_shot firmware_backing_up

  step "the backup and the upgrade confirmed on the token; the token restarts"
  # After the restart the password page shows the reason above its title, 24 pixels above the
  # page without it: its "确定" stands that much lower. No box of the upgrade is left over it.
  reason_pin_page() {
    ! has dialogs && grab "$work/now.png" && pin_button_at "$work/now.png" $((wx + 375)) $((wy + 358))
  }
  pin_page_again() {
    ! has dialogs && grab "$work/now.png" &&
      { pin_button_at "$work/now.png" $((wx + 375)) $((wy + 334)) || pin_button_at "$work/now.png" $((wx + 375)) $((wy + 358)); }
  }
  press_until 300 pin_page_again || walk_fail "the password page did not show after the upgrade"
  walk_shot firmware_restarted
  poll 10 reason_pin_page || walk_fail "the password page after the restart has no line above its title"

  step "the password page says why it asks: the upgrade worked, the token restarted"
  poll 10 password_page_green_line 600 60 || walk_fail "no green line above the password page's title says why it asks"
  walk_shot firmware_pin_reason
  click $((wx + 375)) $((wy + 282))
  type_text "$pin"
  click $((wx + 375)) $((wy + 358)) # "确定"
  not_reason_pin_page() { ! reason_pin_page; }
  press_until 60 not_reason_pin_page || walk_fail "the token did not take its password after the restart"
  token_state_is " bound pin-entered" || walk_fail "the token's password is not entered after the restart"

  step "the firmware page shows the version offered as the token's own, and nothing newer"
  tab2 2
  version_after() {
    firmware_version_area "$work/fw_version_after.png"
    [ "$(differing_pixels "$work/fw_version_after.png" "$work/fw_offer.png")" -lt 20 ]
  }
  poll 60 version_after || walk_fail "the token's version shown is not the one that was offered"
  up_to_date() {
    firmware_offer_area "$work/fw_offer_after.png"
    [ "$(text_width "$work/fw_offer_after.png")" -ge 30 ] &&
      [ "$(differing_pixels "$work/fw_offer_after.png" "$work/fw_offer.png")" -ge 20 ]
  }
  poll 60 up_to_date || walk_fail "beside 新版本信息： the page shows no 已是最新版"
  walk_shot firmware_after
}
