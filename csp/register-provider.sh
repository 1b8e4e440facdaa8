#!/usr/bin/env bash
# Registers VxImpl with CryptoAPI in a Wine prefix, as an installer would on Windows, and writes the
# provider's settings. For trying the provider by hand; the tests register it themselves.
#   csp/register-provider.sh <folder holding VxImpl.dll and NQL_GM_7702.dll> <device key, 32 hex digits> \
#       <administrator PIN, 8 digits> <user PIN, 8 digits>
# WINEPREFIX selects the prefix (default: build/win64/wineprefix).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 4 ]; then
  sed -n '2,6p' "$0" >&2
  exit 2
fi
folder=$1 key=$2 admin=$3 user=$4
[[ $key =~ ^[0-9A-Fa-f]{32}$ ]] || { echo "device key: 32 hex digits" >&2; exit 2; }
[[ $admin =~ ^[0-9]{8}$ && $user =~ ^[0-9]{8}$ ]] || { echo "PINs: 8 digits each" >&2; exit 2; }
[ -f "$folder/VxImpl.dll" ] || { echo "no VxImpl.dll in $folder" >&2; exit 2; }
export WINEPREFIX=${WINEPREFIX:-$PWD/build/win64/wineprefix}
image=$(winepath -w "$(realpath "$folder")/VxImpl.dll")
provider='HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\Norqal Cryptographic Provider v1.0'
settings='HKLM\SOFTWARE\Norqal\VxImpl'
wine reg add "$provider" /v "Image Path" /t REG_SZ /d "$image" /f >/dev/null
wine reg add "$provider" /v Type /t REG_DWORD /d 1 /f >/dev/null
wine reg add "$settings" /v DevAuthKey /t REG_BINARY /d "$key" /f >/dev/null
wine reg add "$settings" /v AdminPin /t REG_SZ /d "$admin" /f >/dev/null
wine reg add "$settings" /v UserPin /t REG_SZ /d "$user" /f >/dev/null
echo "registered $image"
