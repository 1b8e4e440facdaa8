#!/usr/bin/env bash
# scripts/run while it follows a client that restarted itself: TERM and Ctrl-C (INT to its process
# group) stop it, with the client's last process and everything the run started ended; it follows
# its own client's successor, not another process of that name; it reports the end as it was; and
# it prints nothing but its own lines. The client is a stand-in that restarts itself as the client
# does (it starts its successor in a session of its own with NQX_RESTART_AFTER, then ends with
# code 75); Wine, the Wine server and the virtual token are stand-ins too, while Xvfb, x11vnc and
# noVNC are the real ones.
#   run-stop-test.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

failures=0
check() { # what, then the condition's command
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

work=$(mktemp -d)
finish() {
  # Whatever a failed case left: the stand-ins by their pids, the rest by the working folder in its
  # command line.
  leftovers | xargs -r kill -KILL 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# The build folder as scripts/run wants it, with the stand-ins.
build=$work/build
mkdir -p "$build/install/res" "$build/install/x86" "$build/wineprefix" "$work/host"
touch "$build/install/NQLClient.exe" "$build/install/FixBho.exe" "$build/install/x86/NQX_BHO.dll" \
  "$build/wineprefix/.nqx-ready"
echo '{ "cloudServer": "" }' >"$build/install/res/setting.json"
echo no >"$build/wineprefix/.nqx-managed"
cat >"$work/wine" <<'EOF'
#!/usr/bin/env bash
# Wine: NQLClient.exe is the stand-in client; every other program does nothing.
case $1 in
*/NQLClient.exe) exec "$NQX_STANDIN" "$@" ;;
esac
EOF
cat >"$work/wineserver" <<'EOF'
#!/usr/bin/env bash
# A Wine server that is never there: the run shares what it would find.
exit 2
EOF
cat >"$work/host/nqx-vtoken" <<'EOF'
#!/usr/bin/env bash
echo "nqx-vtoken: ready at 127.0.0.1:9"
exec cat >/dev/null
EOF
# The client, which has something to say on its standard error as Wine does: generation N (0 for the first process) starts generation N+1 as the client's restart
# does, while NQX_STANDIN_RESTARTS asks for more, and ends with code 75 once the file go-N exists.
# The last generation runs until the file "end" holds its exit code.
cat >"$work/standin" <<'EOF'
#!/usr/bin/env bash
gen=${NQX_STANDIN_GEN:-0}
echo "$gen $$" >>"$NQX_STANDIN_DIR/started"
echo "wine: generation $gen has a word to say" >&2
if [ "$gen" -lt "$NQX_STANDIN_RESTARTS" ]; then
  NQX_RESTART_AFTER=$$ NQX_STANDIN_GEN=$((gen + 1)) setsid -f "$NQX_WINE" "$@" </dev/null
  while [ ! -e "$NQX_STANDIN_DIR/go-$gen" ]; do sleep 0.1; done
  exit 75
fi
while [ ! -e "$NQX_STANDIN_DIR/end" ]; do sleep 0.1; done
exit "$(cat "$NQX_STANDIN_DIR/end")"
EOF
# A Wine server the run starts (-p) and ends (-k): a process named wineserver that works in the
# prefix's server folder, as the real one does (and as the run finds it).
mkdir -p "$work/servers"
ln -s "$(command -v sleep)" "$work/servers/wineserver"
cat >"$work/standin-server" <<'EOF'
#!/usr/bin/env bash
read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
folder=$NQX_STANDIN_SERVERS/$(printf 'server-%x-%x' "$dev" "$ino")
case $1 in
-p)
  mkdir -p "$folder"
  cd "$folder" || exit 1
  setsid "$NQX_STANDIN_SERVERS/wineserver" 600 </dev/null >/dev/null 2>&1 &
  echo $! >pid
  ;;
-k) [ -s "$folder/pid" ] && kill "$(cat "$folder/pid")" ;;
esac
exit 0
EOF
chmod +x "$work/wine" "$work/wineserver" "$work/host/nqx-vtoken" "$work/standin" "$work/standin-server"
export NQX_STANDIN_SERVERS=$work/servers
export NQX_WINE=$work/wine NQX_WINESERVER=$work/wineserver NQX_STANDIN=$work/standin NQX_STANDIN_DIR=$work/standin.d
export NQX_RUN_PREBUILT=1 NQX_RUN_BUILD=$build NQX_RUN_HOST_BIN=$work/host NQX_RUN_STATE=$work/state
# The run's own display, shown through x11vnc and noVNC on a port of its own.
unset DISPLAY
export NQX_RUN_VNC_PORT=$((20000 + $$ % 20000))
client=$work/state/client/NQLClient.exe

# Processes of the last run still there: those of its session (it runs in one of its own), the
# stand-ins' generations, and any whose command line names the working folder (but the decoy).
leftovers() {
  {
    [ -n "${run_pid:-}" ] && ps -e -o pid=,sid= | awk -v s="$run_pid" '$2 == s { print $1 }'
    [ -f "$NQX_STANDIN_DIR/started" ] && awk '{ print $2 }' "$NQX_STANDIN_DIR/started"
    grep -l -F "$work" /proc/[0-9]*/cmdline 2>/dev/null | sed 's|/proc/\([0-9]*\)/.*|\1|'
  } | sort -u | while read -r pid; do
    [ "$pid" != "${decoy:-}" ] && [ "$pid" != $$ ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
  done
}
said() { grep -q -- "$1" "$work/run.out"; }
poll() { # tenths of a second, then the condition's command
  local n=$1
  shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
generation() { awk -v g="$1" '$1 == g { print $2 }' "$NQX_STANDIN_DIR/started" 2>/dev/null; }
has_generation() { [ -n "$(generation "$1")" ]; }
ended() { ! kill -0 "$run_pid" 2>/dev/null; }

# Starts the run as a person does from a terminal, with its controls on a pipe: in a session (and
# process group) of its own, and with INT not ignored (this shell's background jobs ignore it).
start_run() { # restarts of the stand-in, then "keep" to keep the state folder of the run before
  [ "${2:-}" = keep ] || rm -rf "$NQX_STANDIN_DIR" "$work/state"
  rm -f "$work/controls"
  mkdir -p "$NQX_STANDIN_DIR"
  mkfifo "$work/controls"
  NQX_STANDIN_RESTARTS=$1 python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execv(sys.argv[1], sys.argv[1:])' "$root/scripts/run" <"$work/controls" >"$work/run.out" 2>&1 &
  run_pid=$!
  exec 8>"$work/controls"
}
# After the run ended (or was given up on): its exit code, what it said, what it left.
end_run() { # what the case is called
  local what=$1 left
  poll 300 ended
  check "$what: the run ended" ended
  if ended; then wait "$run_pid"; else kill -KILL "$run_pid"; fi
  rc=$?
  exec 8>&-
  # What a stopped process leaves, it leaves at once: nothing has to end later.
  left=$(leftovers | tr '\n' ' ')
  check "$what: nothing left running (${left:-none})" [ -z "$left" ]
  check "$what: the run said nothing but its own lines" bash -c "! grep -v '^run: ' '$work/run.out'"
  [ "$failures" -eq 0 ] || sed 's/^/    | /' "$work/run.out" >&2
  leftovers | xargs -r kill -KILL 2>/dev/null
}

# TERM after a restart. Another process of the client's name, started after the successor and
# before the first process ends, is no process of the run's: not followed, and not ended.
start_run 1
poll 300 has_generation 1
setsid bash -c 'exec -a "$0" sleep 600' "$client" </dev/null >/dev/null 2>&1 &
decoy=$!
touch "$NQX_STANDIN_DIR/go-0"
poll 300 said "restarted itself"
successor=$(generation 1)
check "the successor is the run's own ($successor, not the decoy $decoy)" said "restarted itself (process $successor)"
kill -TERM "$run_pid"
end_run "TERM after a restart"
check "the run ends with TERM's code ($rc)" [ "$rc" -eq 143 ]
check "the process of the client's name that is not the run's is left running" kill -0 "$decoy"
kill "$decoy"
decoy=

# Ctrl-C after two restarts: INT to the run's process group, as the terminal sends it.
start_run 2
touch "$NQX_STANDIN_DIR/go-0" "$NQX_STANDIN_DIR/go-1"
poll 300 has_generation 2
restarted_twice() { [ "$(grep -c "restarted itself" "$work/run.out")" -eq 2 ]; }
poll 300 restarted_twice
check "two restarts followed" said "restarted itself (process $(generation 2))"
kill -INT -- "-$run_pid"
end_run "Ctrl-C after two restarts"
check "the run ends with INT's code ($rc)" [ "$rc" -eq 130 ]

# The successor ends by itself with a fault: its own exit code is reported and passed on, with what
# it said.
start_run 1
touch "$NQX_STANDIN_DIR/go-0"
poll 300 said "restarted itself"
echo 3 >"$NQX_STANDIN_DIR/end"
end_run "the successor ending by itself"
check "its exit code is reported" said "NQLClient.exe ended with code 3"
check "and is the run's ($rc)" [ "$rc" -eq 3 ]
check "what the client said is shown then" said "^run: .*generation 1 has a word to say"

# A run killed by SIGKILL leaves its own Wine server running: the next run of the same state folder
# ends it rather than take it for a shared one, and ends its own when it stops.
# A token stand-in that, like nqx-vtoken, outlives a run killed by SIGKILL: the end of its input
# does not end it.
mkdir -p "$work/host-leaving"
cat >"$work/host-leaving/nqx-vtoken" <<'EOF'
#!/usr/bin/env bash
echo "nqx-vtoken: ready at 127.0.0.1:9"
exec sleep 600
EOF
chmod +x "$work/host-leaving/nqx-vtoken"
export NQX_RUN_HOST_BIN=$work/host-leaving
server_of() { cat "$work"/servers/server-*/pid 2>/dev/null; }
# A process killed but not yet reaped by whoever inherited it has ended too.
running() { grep -q '^State:[[:space:]]*[^Z[:space:]]' "/proc/$1/status" 2>/dev/null; }
export NQX_WINESERVER=$work/standin-server
start_run 0
poll 300 said "ready at"
old_server=$(server_of)
check "the run started a Wine server of its own (${old_server:-none})" running "${old_server:-0}"
kill -KILL "$run_pid"
wait "$run_pid" 2>/dev/null
exec 8>&-
killed_run=$run_pid
# What the killed run left besides its server: processes of its own process group (the token,
# perhaps its display).
left=$(ps -e -o pid=,pgid= | awk -v g="$killed_run" '$2 == g { print $1 }' |
  while read -r pid; do running "$pid" && echo "$pid"; done | tr '\n' ' ')
check "the killed run left processes of its own (${left:-none})" [ -n "$left" ]
start_run 0 keep
poll 300 said "ready at"
check "the next run ended the server the killed run left" poll 50 eval "! running ${old_server:-0}"
still_running() { for pid in $left; do running "$pid" && return 0; done; return 1; }
check "and the rest the killed run left" poll 50 eval '! still_running'
check "and said so" said "ended the Wine server an earlier run left (process ${old_server:-0})"
new_server=$(server_of)
check "and started its own (${new_server:-none})" eval "[ '${new_server:-0}' != '${old_server:-0}' ] && running '${new_server:-0}'"
echo 0 >"$NQX_STANDIN_DIR/end"
end_run "a run after a killed one"
check "its own server ended with it" eval "! running ${new_server:-0}"

[ "$failures" -eq 0 ] && echo "run stop test: passed" || { echo "run stop test: $failures failed" >&2; exit 1; }
