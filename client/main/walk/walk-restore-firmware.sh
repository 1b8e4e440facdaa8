#!/usr/bin/env bash
# Two roads of the walk that a person could not finish before, on a second-generation token signed
# up and bound as a new user's: the restore after a factory reset (road-restore.sh) and the firmware
# upgrade with the restart after it (road-firmware.sh). Started as the walk starts (scripts/run,
# the client driven only by X input and checked by what the display shows), without the walk's
# first-generation steps before them.
#   walk-restore-firmware.sh <win64 build folder> <folder of the host programs nqx-vtoken and nqx-vcloud>
# Screenshots: <build>/screenshots/token_roads_*.png. A failure names the step that failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?win64 build folder}" && pwd)
host_bin=$(cd "${2:?host programs folder}" && pwd)
. "$root/scripts/wine-lib.sh"
. "$here/walk-lib.sh"
. "$here/road-power-on-password.sh"
. "$here/walk-item-keypress.sh"
. "$here/road-restore.sh"
. "$here/road-firmware.sh"

walk_start token_roads
[ "${ww:-0}" -ge 900 ] && [ "${wh:-0}" -ge 600 ] || walk_fail "the main window is ${ww}x${wh}, not at least 900x600"

# A new second-generation token, as a new user gets it; the page without it kept to tell its
# removal later.
step "the page without the token"
poll 120 bind_page || walk_fail "the binding login did not show for the new token"
page_area "$work/with_token.png"
control "unplug 0"
token_gone() { page_differs_from "$work/with_token.png" && page_settled; }
poll 120 token_gone || walk_fail "the page did not change and settle after the token was pulled out"
page_area "$work/unplugged.png"
control "plug 0"
mobile=13700137000
sign_up_and_set_pin "$mobile"

walk_restore_after_reset "$mobile" abc12345 8642
walk_firmware_upgrade 8642

walk_step=done
echo "walk: the restore and firmware roads passed in $SECONDS s"
