#!/usr/bin/env bash
# Starts nqx-vtoken on a free port, runs a test program against it (NQX_VTOKEN_TEST_SERVER) and
# stops the server.   run-with-vtoken.sh <nqx-vtoken> <test program> [args...]
set -uo pipefail
server=$1; shift
# The person at the tokens answers every PIN prompt with the factory's device PIN, from a file only
# this user reads (mktemp makes it so).
pinfile=$(mktemp)
trap 'rm -f "$pinfile"' EXIT
echo 123456 >"$pinfile"
coproc VTOKEN { exec "$server" --port 0 --tokens 2 --seed 5 --gm-pin "file:$pinfile"; }
read -r -t 20 line <&"${VTOKEN[0]}" || { echo "nqx-vtoken did not start" >&2; exit 1; }
export NQX_VTOKEN_TEST_SERVER=${line##* } NQX_VTOKEN_TEST_PID=$VTOKEN_PID
"$@"
rc=$?
echo quit >&"${VTOKEN[1]}"
wait "$VTOKEN_PID" 2>/dev/null
exit $rc
