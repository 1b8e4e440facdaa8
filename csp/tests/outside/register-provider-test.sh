#!/usr/bin/env bash
# csp/register-provider.sh as a hostile local user watches it: no secret on any command line it
# runs, the settings handed to Wine through a file only its user reads, and that file gone after.
# Wine itself is stood in for by a recorder (NQX_WINE), so the test needs no prefix.
#   register-provider-test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # check <what> <condition...>
  local what=$1
  shift
  "$@" || { echo "FAIL: $what" >&2; fail=1; }
}

mkdir -p "$dir/install" "$dir/tmp"
touch "$dir/install/VxImpl.dll" "$dir/install/NQL_GM_7702.dll"
# The recorder: every command line Wine is given, and a copy of the file regedit is asked to take
# with its mode, as they are at that moment.
cat >"$dir/wine" <<'RECORDER'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$RECORD_DIR/command-lines"
if [ "${1:-}" = regedit ]; then
  file=${3#Z:}
  file=${file//\\//}
  stat -c %a "$file" >"$RECORD_DIR/mode"
  cp "$file" "$RECORD_DIR/settings.reg"
  echo "$file" >"$RECORD_DIR/path"
fi
RECORDER
chmod +x "$dir/wine"

key=00112233445566778899AABBCCDDEEFF
RECORD_DIR=$dir NQX_WINE=$dir/wine WINEPREFIX=$dir/prefix TMPDIR=$dir/tmp NQX_DEVICE_KEY=$key \
  NQX_ADMIN_PIN=24681357 NQX_USER_PIN=13572468 "$root/csp/register-provider.sh" "$dir/install" >"$dir/out"
check "registration succeeds" test $? -eq 0
check "Wine took a settings file" test -s "$dir/settings.reg"
check "no secret on a command line" bash -c "! grep -Eq '24681357|13572468|$key|00,11,22' '$dir/command-lines'"
check "the settings file is the user's alone" test "$(cat "$dir/mode")" = 600
check "the settings file is removed" test ! -e "$(cat "$dir/path")"
check "nothing left in the temporary folder" test -z "$(ls -A "$dir/tmp")"
check "given PINs are not printed" bash -c "! grep -Eq '24681357|13572468' '$dir/out'"
tr -d '\r' <"$dir/settings.reg" >"$dir/settings.txt"
for line in '"AdminPin"="24681357"' '"UserPin"="13572468"' '"DevAuthKey"=hex:00,11,22,33,44,55,66,77,88,99,AA,BB,CC,DD,EE,FF' \
  '"Type"=dword:00000001' '[HKEY_LOCAL_MACHINE\SOFTWARE\Norqal\VxImpl]'; do
  check "the settings hold $line" grep -qxF "$line" "$dir/settings.txt"
done
check "the image path names the install folder" grep -q '^"Image Path"="Z:\\\\.*\\\\install\\\\VxImpl.dll"$' "$dir/settings.txt"

# Secrets given as arguments are refused: they would sit on the command line.
"$root/csp/register-provider.sh" "$dir/install" "$key" 24681357 13572468 >/dev/null 2>&1
check "PINs as arguments are refused" test $? -eq 2
exit $fail
