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

walk_start import
first_client=$(xdotool getwindowpid "$(main_window)" 2>/dev/null)

step "an exported data folder to import"
# An archive as the export writes it: the data folder itself as its top entry.
mkdir -p "$work/export/Norqal"
echo "from the archive" >"$work/export/Norqal/import_marker.txt"
(cd "$work/export" && zip -qr "$work/import.zip" Norqal) || walk_fail "zip did not pack the archive"

walk_import_archive "$work/import.zip"
walk_follow_restart "$first_client"

step "the new process runs on the imported files"
[ "$(cat "$appdata/import_marker.txt" 2>/dev/null)" = "from the archive" ] ||
  walk_fail "the imported file is not in the data folder"
[ ! -e "$appdata.import" ] || walk_fail "the staged import is still beside the data folder"
walk_shot restarted

walk_step=done
echo "walk: the import road passed in $SECONDS s"
