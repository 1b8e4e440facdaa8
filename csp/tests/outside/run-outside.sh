#!/usr/bin/env bash
# The outside test's machine: a fresh nqx-vtoken with two tokens (the second one unplugged) in a
# process of its own, the provider installed in the build's Wine prefix with
# csp/register-provider.sh, then the test program under Wine. The program reaches the token through
# NQX_VIRTUAL_TOKEN, appends the token's control lines (what its user types) to NQX_VTOKEN_CONTROL
# and reads the answers from NQX_VTOKEN_OUT.
#   run-outside.sh <nqx-vtoken> <win64 build folder> <install folder> <test command...>
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
server=$1 build=$2 install=$3
shift 3
if [ ! -x "$server" ]; then
  echo "nqx-vtoken not found at $server: build the host preset first (cmake --build --preset host --target nqx-vtoken)" >&2
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
control=$dir/control
: >"$control"
mkfifo "$dir/fifo"
# The state folder does not exist yet: the token makes it, as on a first start.
"$server" --port 0 --tokens 2 --state-dir "$dir/state" <"$dir/fifo" >"$dir/out" 2>"$dir/err" &
server_pid=$!
tail -n +1 -f -s 0.02 --pid="$server_pid" "$control" >"$dir/fifo" &
tail_pid=$!
for _ in $(seq 200); do
  grep -q "listening on" "$dir/out" 2>/dev/null && break
  sleep 0.1
done
line=$(grep "listening on" "$dir/out") || { echo "nqx-vtoken did not start" >&2; cat "$dir/err" >&2; exit 1; }
# Token 1 stays out until a test plugs it in: a CryptoAPI program offered two tokens asks which.
echo "unplug 1" >>"$control"
echo "list" >>"$control"
for _ in $(seq 200); do
  grep -q "^1 .* unplugged " "$dir/out" 2>/dev/null && break
  sleep 0.1
done

# The provider as an installation leaves it; the PINs are the ones the test types.
export NQX_OUTSIDE_ADMIN_PIN=24681357 NQX_OUTSIDE_USER_PIN=13572468
WINEPREFIX=$build/wineprefix NQX_DEVICE_KEY=31323334353637383132333435363738 \
  NQX_ADMIN_PIN=$NQX_OUTSIDE_ADMIN_PIN NQX_USER_PIN=$NQX_OUTSIDE_USER_PIN \
  "$root/csp/register-provider.sh" "$install" >/dev/null ||
  { echo "the provider could not be registered" >&2; exit 1; }

export NQX_VIRTUAL_TOKEN=${line##* }
export NQX_VTOKEN_CONTROL=$control NQX_VTOKEN_OUT=$dir/out
export NQX_OUTSIDE_INSTALL=$install
"$@"
rc=$?
echo quit >>"$control"
wait "$server_pid" 2>/dev/null
wait "$tail_pid" 2>/dev/null
if [ -s "$dir/err" ]; then
  echo "nqx-vtoken said:" >&2
  cat "$dir/err" >&2
fi
exit $rc
