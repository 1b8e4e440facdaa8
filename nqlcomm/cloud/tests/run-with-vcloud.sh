#!/usr/bin/env bash
# Starts nqx-vcloud (a host program) on a free port with a fresh state, runs a test program against
# it and stops the server. The test finds it through NQX_VCLOUD_SERVER, reads the check codes
# "sent" from NQX_VCLOUD_OUTBOX, appends control lines to NQX_VCLOUD_CONTROL and reads what the
# server prints (its answers to them) from NQX_VCLOUD_OUTPUT.
#   run-with-vcloud.sh <nqx-vcloud> <test command...>
set -uo pipefail
server=$1; shift
if [ ! -x "$server" ]; then
  echo "nqx-vcloud not found at $server: build the host preset first (cmake --build --preset host --target nqx-vcloud)" >&2
  exit 1
fi
dir=$(mktemp -d)
control=$dir/control
: > "$control"
mkfifo "$dir/fifo"
"$server" --port 0 --state "$dir/cloud.db" --outbox "$dir/outbox" --seed 11 --resend-wait 2 < "$dir/fifo" > "$dir/out" 2>&1 &
server_pid=$!
# The control file feeds the server's standard input; tail ends with the server.
tail -n +1 -f -s 0.05 --pid="$server_pid" "$control" > "$dir/fifo" &
tail_pid=$!
for _ in $(seq 200); do
  grep -q "listening on" "$dir/out" 2>/dev/null && break
  sleep 0.1
done
line=$(grep "listening on" "$dir/out") || { echo "nqx-vcloud did not start" >&2; cat "$dir/out" >&2; exit 1; }
export NQX_VCLOUD_SERVER="http://${line##* }"
export NQX_VCLOUD_CONTROL=$control NQX_VCLOUD_OUTBOX=$dir/outbox NQX_VCLOUD_OUTPUT=$dir/out
"$@"
rc=$?
echo quit >> "$control"
wait "$server_pid" 2>/dev/null
wait "$tail_pid" 2>/dev/null
rm -rf "$dir"
exit $rc
