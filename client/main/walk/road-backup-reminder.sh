# The walk's road of the scheduled backup of a first-generation token, sourced by walk.sh: the
# schedule switched on in the settings window, then the reminder at the token's next arrival. The
# clock is not turned: the token's last backup is moved back to 1970 in the client's settings file,
# so that the weekly schedule is due.
# shellcheck shell=bash

# The client's per-token settings: a UTF-16 profile in the data folder, one section per serial.
token_settings() { echo "$appdata/NQLConfig.ini"; }
setting_of() { # key: its value in the token's section
  iconv -f UTF-16 -t UTF-8 "$(token_settings)" 2>/dev/null | tr -d '\r' | sed -n "s/^$1=//p" | head -1
}

# In the settings window at sx, sy: "定时提醒备份" clicked on, and kept for the token.
walk_schedule_switched_on() {
  step "the scheduled backup switched on in the settings window"
  click $((sx + 220)) $((sy + 228))  # "定时提醒备份"
  switched_on() { [ "$(setting_of IsAutoBackup)" = TRUE ]; }
  poll 15 switched_on || walk_fail "the token's schedule is not on (IsAutoBackup reads $(setting_of IsAutoBackup))"
  walk_shot settings_schedule_on
}

# Rewrites the token's section with the schedule on, weekly, the last backup at the given time.
write_schedule() { # previous-time
  local serial
  serial=$(iconv -f UTF-16 -t UTF-8 "$(token_settings)" | tr -d '\r' | sed -n 's/^\[\(.*\)\]$/\1/p' | head -1)
  [ -n "$serial" ] || walk_fail "the settings hold no token's section"
  { printf '\xff\xfe'
    printf '[%s]\r\nIsAutoBackup=TRUE\r\nBackupInterval=7\r\nPrevBackupTime=%s\r\n' "$serial" "$1" |
      iconv -f UTF-8 -t UTF-16LE; } >"$(token_settings).new" && mv "$(token_settings).new" "$(token_settings)"
}

# A bound first-generation token with the password 2468 set, its weekly schedule on and a backup on
# the backup page: the reminder asks once the token comes in (its last backup moved back), the
# person agrees, enters the password on the token and confirms the backup on its key; the list
# shows the new backup and the schedule its time.
walk_scheduled_backup_reminder() {
  step "a first-generation token due for its scheduled backup"
  # The backup by hand a moment ago set the last backup time: a week is not over.
  [ "$(setting_of PrevBackupTime)" -gt 1000000000 ] || walk_fail "the backup by hand wrote no last backup time"
  write_schedule 1
  backup_row_area() { grab_area "$1" $((wx + 30)) $((wy + 252)) 300 20; }
  tab 3
  poll 30 backup_listed || walk_fail "the backup list lost its backup"
  backup_row_area "$work/backup_row_before.png"
  tab 0

  step "the token comes in and the reminder asks"
  page_area "$work/page_before_reminder.png"
  control "unplug 0"
  # Put back only once the client shows the page without token, as a person would: a token back
  # while the client still handles its removal is seen by two notices, each taken as an arrival.
  poll 60 page_like "$work/unplugged.png" || walk_fail "the page without token did not show when the token was pulled out"
  local before
  before=$(dialogs | wc -l)
  control "plug 0"
  question() { dialog_of_height 150 260; }
  poll 60 has question || walk_fail "no question about the scheduled backup came"
  read -r _ qx qy qw qh <<<"$(question)"
  echo "walk: the reminder at $qx,$qy, ${qw}x$qh"
  walk_shot backup_reminder
  click $((qx + 283)) $((qy + 159))  # "开始备份"

  step "the scheduled backup runs once the password is entered and the key pressed"
  pin_box() { dialog_of_height 100 130; }
  poll 30 has pin_box || walk_fail "no box asked for the power-on password before the backup"
  walk_shot backup_reminder_pin
  control "enter 0 2468"
  # The word after the backup: a box of its own. The question stays open below it, and its height
  # lies in the same range, so it is told apart by its place and size.
  backup_word() {
    dialogs | awk -v q="$qx $qy $qw $qh" '$5 >= 140 && $5 <= 200 && ($2 " " $3 " " $4 " " $5) != q' | tail -1
  }
  press_until 90 has backup_word || walk_fail "no word came after the backup was confirmed on the token"
  walk_shot backup_reminder_done
  key Return
  poll 60 settled || walk_fail "the boxes did not close after the scheduled backup"
  local previous
  previous=$(setting_of PrevBackupTime)
  [ "${previous:-0}" -gt 1000000000 ] || walk_fail "the schedule's last backup time was not written (it reads ${previous:-nothing})"

  step "the backup list shows the scheduled backup, and the page entered again asks nothing"
  tab 3
  new_first_row() { backup_row_area "$work/backup_row_after.png"; [ "$(differing_pixels "$work/backup_row_before.png" "$work/backup_row_after.png")" -gt 30 ]; }
  poll 30 new_first_row || walk_fail "the backup list does not show the scheduled backup"
  walk_shot backup_reminder_listed
  tab 0
  sleep 2
  [ "$(dialogs | wc -l)" -le "$before" ] || walk_fail "the home page asked again for the same arrival"
}

# The schedule switched off again in the settings window, so that the token's later roads run
# without its reminder.
walk_schedule_switched_off() {
  step "the scheduled backup switched off again"
  click $((wx + 795)) $((wy + 24))
  poll 30 has settings_window || walk_fail "no settings window appeared"
  read -r _ sx sy _ _ <<<"$(settings_window)"
  poll 15 settings_drawn || walk_fail "the settings window is not drawn"
  click $((sx + 220)) $((sy + 228))  # "定时提醒备份"
  switched_off() { [ "$(setting_of IsAutoBackup)" = FALSE ]; }
  poll 15 switched_off || walk_fail "the token's schedule is still on (IsAutoBackup reads $(setting_of IsAutoBackup))"
  key Escape
  poll 15 no_settings_window || walk_fail "Escape did not close the settings window"
}
