#!/usr/bin/env bash
# nqx-vtoken as a person drives it: the state options at start, the control lines, and `list`
# showing each token's state.   vtoken-states.sh <nqx-vtoken>
set -uo pipefail
server=$1
fail=0

# Starts the server with the given options; control lines go to fd VT_IN, answers come from VT_OUT.
start() {
    coproc VT { exec "$server" --port 0 --seed 9 "$@"; }
    VT_OUT=${VT[0]}
    VT_IN=${VT[1]}
    read -r -t 20 line <&"$VT_OUT" || { echo "nqx-vtoken did not start ($*)" >&2; exit 1; }
}
stop() {
    echo quit >&"$VT_IN"
    wait "$VT_PID" 2>/dev/null
}
# Sends a control line and reads one answer line.
ask() {
    echo "$1" >&"$VT_IN"
    read -r -t 10 answer <&"$VT_OUT" || answer="<no answer>"
}
expect() {  # expect <what> <pattern> <text>
    if [[ "$3" =~ $2 ]]; then return; fi
    echo "FAIL: $1: expected /$2/ in: $3" >&2
    fail=1
}

start --tokens 2
ask "list"
expect "default token 0" "^0 .* plugged gen2 activated unbound no-pin tries=6 clock-set gm-pins=0$" "$answer"
read -r -t 10 answer <&"$VT_OUT"
expect "default token 1" "^1 .* plugged gen2" "$answer"
stop

start --model first --not-activated --clock-lost
ask "list"
expect "first generation, not activated, clock lost" "gen1 not-activated unbound no-pin tries=6 clock-lost gm-pins=0$" "$answer"
ask "reset-code 0"
expect "reset code shown" "^[0-9]{8}$" "$answer"
ask "backup-key 0"
expect "no backup key on the screen until a program asks to show it" "^nothing$" "$answer"
echo "activate 0" >&"$VT_IN"
echo "bind 0" >&"$VT_IN"
echo "model 0 second" >&"$VT_IN"
ask "list"
expect "activated and bound by control" "gen2 activated bound no-pin" "$answer"
stop

start --bound --pin 2468
ask "list"
expect "power-on password set" "gen2 activated bound pin-set tries=6 clock-set gm-pins=0$" "$answer"
ask "enter 0 2468"
expect "entered on the token" "^90009000$" "$answer"
ask "list"
expect "entered" "pin-entered tries=6" "$answer"
ask "wrong-pin 0"
expect "wrong pin answers the tries left" "^64050526$" "$answer"
ask "list"
expect "one try used" "pin-set tries=5" "$answer"
echo "unplug 0" >&"$VT_IN"
ask "list"
expect "unplugged" "^0 .* unplugged " "$answer"
echo "lock 0" >&"$VT_IN"
echo "clock-lost 0" >&"$VT_IN"
ask "list"
expect "locked, clock lost" "pin-set locked clock-lost gm-pins=0$" "$answer"
ask "enter 0 2468"
expect "a locked token refuses the right password" "^64050026$" "$answer"
ask "frobnicate 0"
expect "unknown control" "^unknown command: frobnicate$" "$answer"
ask "press 7"
expect "no such token" "^no token 7$" "$answer"
stop

# What the user types at the GM/T PIN prompts: refused while no prompt shows, kept nowhere, never
# shown (the prompts themselves: emulator_gm_pin_prompt_test).
start --tokens 2
ask "gm-pin 1 246810"
expect "typed while no prompt shows" "^no PIN prompt on token 1$" "$answer"
ask "gm-cancel 1"
expect "cancelled while no prompt shows" "^no PIN prompt on token 1$" "$answer"
ask "list"
expect "token 0 has nothing kept" "^0 .* gm-pins=0$" "$answer"
read -r -t 10 answer <&"$VT_OUT"
expect "token 1 has nothing kept" "^1 .* gm-pins=0$" "$answer"
[[ "$answer" == *246810* ]] && { echo "FAIL: list shows a PIN: $answer" >&2; fail=1; }
ask "gm-pin 1"
expect "no PIN given" "^bad pin$" "$answer"
ask "gm-pin 1 246810 135799 extra"
expect "more than a PIN and a new one" "^bad pin$" "$answer"
stop

# The standing PIN of --gm-pin comes from the environment or a file: the program's command line,
# which every local user can read, never holds it.
"$server" --port 0 --gm-pin 97531864 </dev/null >/dev/null 2>&1
expect "a PIN on the command line is refused" "^2$" "$?"
pinfile=$(mktemp)
echo 97531864 >"$pinfile"
for source in env:NQX_TEST_GM_PIN "file:$pinfile"; do
  NQX_TEST_GM_PIN=97531864 start --gm-pin "$source"
  cmdline=$(tr '\0' ' ' <"/proc/$VT_PID/cmdline")
  expect "started with $source" "--gm-pin $source" "$cmdline"
  [[ "$cmdline" == *97531864* ]] && { echo "FAIL: the command line shows the PIN: $cmdline" >&2; fail=1; }
  stop
done
rm -f "$pinfile"
"$server" --port 0 --gm-pin env:NQX_TEST_NO_SUCH_VARIABLE </dev/null >/dev/null 2>&1
expect "a source without a PIN is refused" "^2$" "$?"

# The state holds the tokens' keys: every folder made for it (those above it too) is 0700 and its
# files 0600 whatever the umask (277 would leave the owner unable to write), also after a change; a
# state file an earlier run left readable by all is kept to its owner at the next start.
statedir=$(mktemp -d)
modes() { stat -c '%a %n' "$1" "$1"/*; }
for mask in 000 022 277; do
  dir=$statedir/umask$mask/above/state
  saved=$(umask)
  umask $mask
  start --tokens 2 --state-dir "$dir"
  umask "$saved"
  echo "pin 0 2468" >&"$VT_IN"
  ask "list"
  expect "umask $mask: a change stored" "pin-set" "$answer"
  read -r -t 10 answer <&"$VT_OUT"
  stop
  expect "umask $mask: folder and files" "^700 [^
]*
600 [^
]*token0.state
600 [^
]*token1.state$" "$(modes "$dir")"
  expect "umask $mask: the folders above it" "^700 700$" "$(stat -c '%a' "$statedir/umask$mask" "$statedir/umask$mask/above" | tr '\n' ' ' | sed 's/ $//')"
done
dir=$statedir/umask022/above/state
chmod 644 "$dir/token0.state"
start --state-dir "$dir"
ask "list"
expect "a state kept from before is read" "pin-set" "$answer"
stop
expect "a state file left readable is kept to its owner" "^600$" "$(stat -c '%a' "$dir/token0.state")"
rm -rf "$statedir"

start --locked --pin 1357
ask "list"
expect "locked at start" "pin-set locked clock-set gm-pins=0$" "$answer"
stop

exit $fail
