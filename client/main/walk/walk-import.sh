#!/usr/bin/env bash
# The import of the data folder as a person does it: the gear, "导入数据", the archive chosen in the
# file dialog, "确定" on the success box; the client then ends and starts itself again (a new
# process, followed by scripts/run with the token and the cloud still up) and the new process runs on
# the imported files. Started as the walk starts (scripts/run, X input, what the display shows).
#   walk-import.sh <win64 build folder> <folder of the host programs nqx-vtoken and nqx-vcloud>
# Screenshots: <build>/screenshots/import_*.png. A failure names the step that failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?win64 build folder}" && pwd)
host_bin=$(cd "${2:?host programs folder}" && pwd)
. "$root/scripts/wine-lib.sh"
. "$here/walk-lib.sh"
. "$here/road-backup-reminder.sh"

walk_start import

# An archive as the export writes it: the data folder itself as its top entry, holding one file.
archive_of() { # name, the text of its file import_<name>.txt
  mkdir -p "$work/export_$1/Norqal"
  echo "$2" >"$work/export_$1/Norqal/import_$1.txt"
  (cd "$work/export_$1" && zip -qr "$work/$1.zip" Norqal) || walk_fail "zip did not pack the archive"
}
imported() { [ "$(cat "$appdata/import_$1.txt" 2>/dev/null)" = "$2" ]; }

step "a first archive imported"
archive_of a "from the first archive"
walk_open_settings
walk_import_archive "$work/a.zip"
walk_follow_restart "$(xdotool getwindowpid "$(main_window)" 2>/dev/null)"
step "the new process runs on the imported files"
imported a "from the first archive" || walk_fail "the imported file is not in the data folder"
[ ! -e "$appdata.import" ] || walk_fail "the staged import is still beside the data folder"
walk_shot restarted

# Work done after the import: the token's schedule switched on. A second import (of an archive
# without the settings file) restarts the client again, and the work is still there.
step "work after the import, then a second import"
pid_before=$(xdotool getwindowpid "$(main_window)" 2>/dev/null)
walk_open_settings
walk_schedule_switched_on
archive_of b "from the second archive"
walk_import_archive "$work/b.zip"
walk_follow_restart "$pid_before"
step "the work after the first import outlives the second restart"
[ "$(setting_of IsAutoBackup)" = TRUE ] || walk_fail "the schedule switched on after the import is gone"
imported b "from the second archive" || walk_fail "the second archive's file is not in the data folder"
imported a "from the first archive" || walk_fail "a file the second archive does not hold is gone"
walk_shot restarted_again

walk_step=done
echo "walk: the import road passed in $SECONDS s"
