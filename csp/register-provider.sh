#!/usr/bin/env bash
# Registers VxImpl with CryptoAPI in a Wine prefix, as an installer would on Windows, and writes the
# provider's settings (device authentication key, the PINs of the application it makes on a fresh
# token). The tests register it themselves.
#   csp/register-provider.sh [FOLDER [KEYHEX ADMINPIN USERPIN]]
# FOLDER holds VxImpl.dll and NQL_GM_7702.dll (default: build/win64/bin, where scripts/run's build
# puts them); KEYHEX is the token's device key, 32 hex digits (default: the virtual token's factory
# key); the PINs are 8 digits each (default: drawn at random and printed once, here).
# WINEPREFIX selects the prefix (default: build/win64/wineprefix, the one scripts/run uses).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  sed -n '5,9p' "$0" >&2
  exit 2
}
[ $# -le 1 ] || [ $# -eq 4 ] || usage
folder=${1:-$root/build/win64/bin}
key=${2:-31323334353637383132333435363738}
random_pin() { { LC_ALL=C tr -dc 0-9 </dev/urandom | head -c 8; } 2>/dev/null || true; }
admin=${3:-$(random_pin)}
user=${4:-$(random_pin)}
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
provider='HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\Norqal Cryptographic Provider v1.0'
settings='HKLM\SOFTWARE\Norqal\VxImpl'
reg() { "$NQX_WINE" reg add "$@" /f >/dev/null; }
reg "$provider" /v "Image Path" /t REG_SZ /d "$image"
reg "$provider" /v Type /t REG_DWORD /d 1
reg "$settings" /v DevAuthKey /t REG_BINARY /d "$key"
reg "$settings" /v AdminPin /t REG_SZ /d "$admin"
reg "$settings" /v UserPin /t REG_SZ /d "$user"
echo "registered $image in $WINEPREFIX"
if [ $# -lt 4 ]; then
  # Shown this once: a fresh token's provider application gets these PINs. The user PIN is what
  # is typed on the token when the provider asks (nqx-vtoken: gm-pin 0 <user PIN>).
  echo "administrator PIN $admin, user PIN $user"
fi
