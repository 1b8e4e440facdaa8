#!/usr/bin/env bash
# wine-run's exit code against the Wine session it runs in: a program's own code passes through, a
# program that ends by itself passes, and one that the session is stopped under fails and says so
# (Wine then ends it with code 1, or with 0 where it waited, as a window test does). Runs in a
# session of its own (a copy of the build folder's prefix in <build>/wine-run-test), so the build
# folder's session and its tests are left alone.
#   wine-run-test.sh <win64 build folder>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?win64 build folder}" && pwd)
. "$root/scripts/wine-lib.sh"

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

wine_prefix_ready "$build"
scratch=$build/wine-run-test
work=$(mktemp -d)
mkdir -p "$scratch"
wine_prefix_copy "$build/wineprefix" "$scratch/wineprefix" || { echo "cannot copy the prefix" >&2; exit 1; }
finish() {
  exec 7>&- 2>/dev/null
  "$root/scripts/wine-session" stop "$scratch" >/dev/null 2>&1
  rm -rf "$work"
}
trap finish EXIT
# The session's own display, no window-test sessions, and none of a ctest window test's settings.
unset DISPLAY NQX_WINDOW_TEST NQX_TEST_APPDATA_DIR
export NQX_WINE_SLOTS=0
start() { "$root/scripts/wine-session" start "$scratch" >"$work/session.out" 2>&1 || { cat "$work/session.out" >&2; exit 1; }; }
run() { "$root/scripts/wine-run" --build-dir "$scratch" cmd.exe /c "$@"; }
start

run "exit 3" </dev/null >/dev/null 2>&1
rc=$?
check "a program's own exit code passes through (3: $rc)" [ $rc -eq 3 ]

echo done | run "set /p line=& echo read %line%" >"$work/own.out" 2>&1
rc=$?
check "a program that ends by itself passes ($rc)" [ $rc -eq 0 ]
check "its output reaches the caller" grep -q "read done" "$work/own.out"

# A program waiting for a line that never comes; the session stopped under it.
mkfifo "$work/input"
exec 7<>"$work/input"
run "echo waiting& set /p line=" <"$work/input" >"$work/stopped.out" 2>"$work/stopped.err" &
runner=$!
waiting() { grep -q waiting "$work/stopped.out"; }
for _ in $(seq 600); do waiting && break; sleep 0.1; done
check "the waiting program started" waiting
"$root/scripts/wine-session" stop "$scratch" >/dev/null 2>&1
ended() { ! kill -0 "$runner" 2>/dev/null; }
for _ in $(seq 600); do ended && break; sleep 0.1; done
check "the program ended with its session" ended
wait "$runner"
rc=$?
check "a program the session was stopped under fails ($rc)" [ $rc -ne 0 ]
check "wine-run says why" grep -q "session was stopped" "$work/stopped.err"
exec 7>&-

# A new start of the session: programs pass again.
start
run "exit 0" </dev/null >/dev/null 2>&1
rc=$?
check "after a new start a program that ends by itself passes ($rc)" [ $rc -eq 0 ]

[ $failures -eq 0 ] && echo "wine-run test: passed" || { echo "wine-run test: $failures failed" >&2; exit 1; }
