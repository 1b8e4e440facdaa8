#!/usr/bin/env bash
# nqx-vcloud as a process: a burst of registrations, kill -9 in the middle; every registration that
# was answered OK is there after the restart, and a clean restart keeps the state too.
set -uo pipefail
server=$1
dir=$(mktemp -d)
trap 'kill -9 $pid 2>/dev/null; rm -rf "$dir"' EXIT
start() {
  coproc VCLOUD { exec "$server" --port 0 --state "$dir/cloud.db" --outbox "$dir/outbox" --seed 3; }
  pid=$VCLOUD_PID
  read -r -t 20 line <&"${VCLOUD[0]}" || { echo "nqx-vcloud did not start" >&2; exit 1; }
  url="http://${line##* }"
}
call() { curl -s --max-time 10 -X POST -H 'Content-Type: application/json' -d "$2" "$url/api/$1"; }
command -v curl >/dev/null || { echo "curl missing" >&2; exit 1; }

start
ok=()
for i in $(seq 10 49); do
  n="138000000$i"
  call code/send "{\"email\":\"\",\"mobile\":\"$n\",\"purpose\":\"register\"}" >/dev/null
  code=$(awk -v n="$n" '$1 == n { c = $3 } END { print c }' "$dir/outbox")
  answer=$(call account/register-mobile "{\"account\":\"$n\",\"code\":\"$code\",\"password\":\"secret1\",\"mcode\":\"M\"}")
  [ "$answer" = '{"code":0}' ] && ok+=("$n")
  [ "$i" = 30 ] && kill -9 "$pid" &
done
wait
kill -9 "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "answered OK before the kill: ${#ok[@]}"
[ "${#ok[@]}" -gt 0 ] || { echo "no registration was answered" >&2; exit 1; }

start
for n in "${ok[@]}"; do
  [ "$(call account/exists "{\"account\":\"$n\"}")" = '{"code":0}' ] || { echo "lost $n" >&2; exit 1; }
done
# Malformed and oversized requests: a 4xx JSON answer, and the service stays up.
status=$(curl -s -o /dev/null -w '%{http_code}' -X POST -d '{"account":' "$url/api/account/exists")
[ "$status" = 400 ] || { echo "malformed request answered $status" >&2; exit 1; }
status=$(head -c 200000 /dev/zero | curl -s -o /dev/null -w '%{http_code}' -X POST --data-binary @- "$url/api/account/exists")
[ "$status" = 413 ] || { echo "oversized request answered $status" >&2; exit 1; }
[ "$(call account/exists "{\"account\":\"${ok[0]}\"}")" = '{"code":0}' ] || exit 1
# On a kept-alive connection every answer leaves at once: an answer's head is held back only for
# a body that follows, never for HEAD (whose head announces a length but carries no body).
for method in -I ""; do
  times=$(curl -s $method -o /dev/null -o /dev/null -o /dev/null -w '%{http_code} %{time_total}\n' \
    "$url/files/SysRecommend.xml" "$url/files/SysRecommend.xml" "$url/files/SysRecommend.xml")
  echo "$times" | awk '$1 != 200 || $2 > 0.15 { bad = 1 } END { exit bad }' ||
    { echo "answers held back (${method:-GET}):" $times >&2; exit 1; }
done
echo quit >&"${VCLOUD[1]}"
wait "$pid"
start
[ "$(call account/exists "{\"account\":\"${ok[0]}\"}")" = '{"code":0}' ] || { echo "lost after clean restart" >&2; exit 1; }
echo quit >&"${VCLOUD[1]}"
wait "$pid"
echo ok
