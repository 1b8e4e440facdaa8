# The walk's restore road, sourced by walk-restore-firmware.sh: on a bound second-generation token,
# an item with a password, a backup made on the backup tab and its key read on the token's screen
# (the person writes it down), a factory reset of a forgotten power-on password, the data page read
# empty, then the backup restored: the key typed on the key window's sixteen keys as the token's
# screen maps them, each step confirmed on the token, and the item back on the token and on the
# data page read before the restore. It uses the walk's means (walk-lib.sh), the item road
# (walk-item-keypress.sh) and the reset road (road-power-on-password.sh).
# shellcheck shell=bash

# The backup list's first row: the width of its name's text.
backup_row_width() {
  grab_area "$work/backup_row.png" $((wx + 30)) $((wy + 252)) 300 20
  text_width "$work/backup_row.png"
}
backup_listed() { [ "$(backup_row_width)" -ge 40 ]; }
# The data page's first item row: the width of its title's text (shop's is 15 to 45).
item_row_width() {
  grab_area "$work/item_row.png" $((ox + 212)) $((oy + 260)) 140 18
  text_width "$work/item_row.png"
}
item_row() { local w; w=$(item_row_width); [ "$w" -ge 15 ] && [ "$w" -le 45 ]; }

# What nqx-vtoken answered to a control typed now: the first match after it (only the part that
# matches: the client's own output may share the line).
token_answer() { # control pattern
  local before
  before=$(wc -l <"$work/run.out")
  control "$1" >&2 # its echo is not the answer
  answered_since() { tail -n +"$(($1 + 1))" "$work/run.out" | grep -q -- "$2"; }
  poll 10 answered_since "$before" "$2" || return 1
  tail -n +"$((before + 1))" "$work/run.out" | grep -o -- "$2" | head -1
}

# What the token's screen shows of the backup key, as `backup-key` prints it.
screen_line='^nothing$\|backup key [0-9A-F ]*\|key map[0-9A-F= ]*'

walk_restore_after_reset() { # account password new-pin
  local account=$1 secret=$2 new_pin=$3
  walk_item_keypress
  local item=shop

  step "a backup made on the backup tab"
  tab2 3
  no_backup_row() { [ "$(backup_row_width)" -eq 0 ]; }
  poll 30 no_backup_row || walk_fail "the backup list is not empty before the backup"
  click $((ox + 36)) $((oy + 177)) # "新建"
  new_backup() { windows_sized 420 330 | tail -1; }
  poll 30 has new_backup || walk_fail "the new-backup window did not open"
  read -r _ px py _ _ <<<"$(new_backup)"
  popup_type 109 57 230 30 walkbackup || walk_fail "typing the backup's name shows nothing"
  walk_shot restore_new_backup
  click $((px + 243)) $((py + 289)) # "开始备份"
  backup_success() { windows_sized 420 210 | tail -1; }
  press_until 60 has backup_success || walk_fail "no window said the backup was made after the key on the token"
  local sx sy
  read -r _ sx sy _ _ <<<"$(backup_success)"
  walk_shot restore_backup_made

  step "the backup key shown on the token, and written down"
  token_answer "backup-key 0" "$screen_line" | grep -q "^nothing$" ||
    walk_fail "the token's screen shows the backup key before it was asked to"
  click $((sx + 231)) $((sy + 169)) # "查看备份密码"
  local shown key
  shown_key() { shown=$(token_answer "backup-key 0" "$screen_line") && [[ $shown == "backup key "* ]]; }
  poll 15 shown_key || walk_fail "the token's screen does not show the backup key after 查看备份密码 (it says: $shown)"
  key=$(echo "${shown#backup key }" | tr -d ' ')
  [[ $key =~ ^[0-9A-F]{32}$ ]] || walk_fail "the token's screen shows no key of 32 hex digits: $shown"
  echo "walk: the backup key written down: $key"
  click $((sx + 351)) $((sy + 169)) # "确定"
  poll 30 settled || walk_fail "the backup's window did not close"
  poll 30 backup_listed || walk_fail "the backup list shows no backup (text width $(backup_row_width))"
  walk_shot restore_backup_listed

  walk_factory_reset_forgotten_password "$account" "$secret" "$new_pin"
  step "the reset token holds none of the items"
  token_answer "item 0 $item" "item $item [a-z ]*" | grep -q "not found" || walk_fail "the token still holds $item after the reset"

  step "the data page read before the restore lists no item"
  tab2 1
  poll 30 data_page_drawn || walk_fail "the data page is not drawn after the reset"
  [ "$(item_row_width)" -eq 0 ] || walk_fail "the data page lists an item on the reset token"
  walk_shot restore_data_page_empty

  step "the restore asks for the backup key on the key window"
  tab2 3
  poll 30 backup_listed || walk_fail "the backup made before the reset is not listed"
  click $((ox + 796)) $((oy + 585)) # "恢复数据" (the first row is selected)
  restore_dialog() { dialog_of_height 150 300; }
  poll 30 has restore_dialog || walk_fail "the restore dialog did not open"
  local rx ry rw rh
  read -r _ rx ry rw rh <<<"$(restore_dialog)"
  walk_shot restore_dialog
  # Its template is 300 x 110 dialog units; "开始" at 176, 86, 51 x 14.
  click $((rx + 201 * rw / 300)) $((ry + 93 * rh / 110))
  key_window() { windows_sized 440 330 | tail -1; }
  poll 60 has key_window || walk_fail "the key window did not open (the reset token's own key cannot open the backup)"
  local kx ky map
  read -r _ kx ky _ _ <<<"$(key_window)"

  step "the key typed on the key window as the token's screen maps the keys"
  map=$(token_answer "backup-key 0" "$screen_line")
  [[ $map == "key map "* ]] || walk_fail "the token's screen shows no key map while the key window waits: $map"
  echo "walk: the token's screen: $map"
  local -A symbol_of
  local pair
  for pair in ${map#key map }; do symbol_of[${pair%=*}]=${pair#*=}; done
  [ "${#symbol_of[@]}" -eq 16 ] || walk_fail "the token's key map does not name sixteen digits: $map"
  walk_shot restore_key_window
  local i digit symbol
  for ((i = 0; i < 32; i++)); do
    digit=${key:i:1}
    symbol=$((16#${symbol_of[$digit]}))
    # Keys 0 to 7 on the first row, 8 to F on the second: 40 wide, 8 apart.
    click $((kx + 45 + (symbol % 8) * 48)) $((ky + 199 + (symbol / 8) * 46))
    [ "$i" -eq 15 ] && walk_shot restore_key_half_typed
  done
  no_key_window() { ! has key_window; }
  poll 15 no_key_window || walk_fail "the key window stayed after 32 symbols"

  step "the key and then the restore confirmed on the token: the item is back"
  local tries back=
  for tries in $(seq 20); do
    control "press 0"
    sleep 3
    if token_answer "item 0 $item" "item $item [a-z ]*" | grep -q "with password"; then
      back=yes
      break
    fi
  done
  [ -n "$back" ] || walk_fail "the token holds no $item with its password after the restore"
  # "恢复成功。" over the restore dialog: its OK button takes the Enter key.
  two_dialogs() { [ "$(dialogs | wc -l)" -ge 2 ]; }
  poll 30 two_dialogs || walk_fail "no word came after the restore"
  walk_shot restore_done
  key Return
  poll 60 settled || walk_fail "the restore's boxes did not close"
  token_state_is " bound pin-entered" || walk_fail "the token is not left bound with its password entered"
  tab2 1
  poll 30 data_page_drawn || walk_fail "the data page is not drawn after the restore"
  poll 30 item_row || walk_fail "the data page read before the restore does not list $item after it (text width $(item_row_width))"
  walk_shot restore_items_back
}
