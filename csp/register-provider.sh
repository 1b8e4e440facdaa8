#!/usr/bin/env bash
# Registers VxImpl with CryptoAPI in a Wine prefix, as an installer would on Windows, and writes the
# provider's settings (device authentication key, the PINs of the application it makes on a fresh
# token). The tests register it themselves.
#   csp/register-provider.sh [FOLDER]
# FOLDER holds VxImpl.dll and NQL_GM_7702.dll (default: build/win64/bin, where scripts/run's build
# puts them). The secrets come from the environment, never from a command line (which every local
# user can read while it runs): NQX_DEVICE_KEY, the token's device key, 32 hex digits (default: the
# virtual token's factory key); NQX_ADMIN_PIN and NQX_USER_PIN, 8 digits each (default: drawn at
# random and printed once, here). They reach the registry through a file only this user can read,
# removed as soon as Wine has taken it.
# WINEPREFIX selects the prefix (default: build/win64/wineprefix, the one scripts/run uses).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  sed -n '5,12p' "$0" >&2
  exit 2
}
[ $# -le 1 ] || usage
folder=${1:-$root/build/win64/bin}
key=${NQX_DEVICE_KEY:-31323334353637383132333435363738}
random_pin() { { LC_ALL=C tr -dc 0-9 </dev/urandom | head -c 8; } 2>/dev/null || true; }
admin=${NQX_ADMIN_PIN:-$(random_pin)}
user=${NQX_USER_PIN:-$(random_pin)}
[[ $key =~ ^[0-9A-Fa-f]{32}$ ]] || { echo "device key: 32 hex digits" >&2; exit 2; }
[[ $admin =~ ^[0-9]{8}$ && $user =~ ^[0-9]{8}$ ]] || { echo "PINs: 8 digits each" >&2; exit 2; }
for dll in VxImpl.dll NQL_GM_7702.dll; do
  [ -f "$folder/$dll" ] || { echo "no $dll in $folder" >&2; exit 2; }
done

# shellcheck source=../scripts/wine-lib.sh
. "$root/scripts/wine-lib.sh"
if [ -z "${WINEPREFIX:-}" ]; then
  wine_prefix_ready "$root/build/win64"
fi
image=$(winepath_of "$(realpath "$folder")/VxImpl.dll")
provider='HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\Norqal Cryptographic Provider v1.0'
settings='HKEY_LOCAL_MACHINE\SOFTWARE\Norqal\VxImpl'
umask 077
regfile=$(mktemp "${TMPDIR:-/tmp}/nqx-provider.XXXXXXXX")
trap 'rm -f "$regfile"' EXIT
{
  printf 'REGEDIT4\r\n\r\n[%s]\r\n' "$provider"
  printf '"Image Path"="%s"\r\n"Type"=dword:00000001\r\n\r\n' "${image//\\/\\\\}"
  printf '[%s]\r\n"DevAuthKey"=hex:%s\r\n' "$settings" "$(sed 's/../&,/g; s/,$//' <<<"$key")"
  printf '"AdminPin"="%s"\r\n"UserPin"="%s"\r\n' "$admin" "$user"
} >"$regfile"
"$NQX_WINE" regedit /S "$(winepath_of "$regfile")" >/dev/null 2>&1
rm -f "$regfile"
echo "registered $image in $WINEPREFIX"
if [ -z "${NQX_ADMIN_PIN:-}" ] || [ -z "${NQX_USER_PIN:-}" ]; then
  # Shown this once: a fresh token's provider application gets these PINs. The user PIN is what
  # is typed on the token when the provider asks (nqx-vtoken: gm-pin 0 <user PIN>).
  echo "administrator PIN $admin, user PIN $user"
fi
