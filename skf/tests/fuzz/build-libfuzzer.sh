#!/usr/bin/env bash
# Builds the two link fuzz targets with clang's libFuzzer (plus ASan and UBSan) into
# build/fuzz and, given a number of seconds, runs each that long on a copy of its seed corpus.
#   skf/tests/fuzz/build-libfuzzer.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=$root/build/fuzz
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -DNQX_VIRTUAL_TOKEN=1
       -I"$root/skf" -I"$root/platform" -I"$root/emulator/token" -I"$root/emulator" -I"$root/skf/tests")
link_sources=("$root"/skf/crypto/*.cpp "$root"/skf/link/*.cpp)
token_sources=("$root"/emulator/token/{state_store,key_press,virtual_token,token_commands}.cpp)
clang++ "${flags[@]}" "${link_sources[@]}" "$root/skf/tests/fuzz/link_answer_fuzz.cpp" -lcrypto \
    -o "$out/link_answer_fuzzer"
clang++ "${flags[@]}" "${link_sources[@]}" "${token_sources[@]}" \
    "$root/emulator/token/tests/fuzz/token_request_fuzz.cpp" -lcrypto -o "$out/token_request_fuzzer"
if [ -n "${1:-}" ]; then
  for f in link_answer:skf/tests/fuzz/link_answer_corpus token_request:emulator/token/tests/fuzz/token_request_corpus; do
    name=${f%%:*}; corpus=$out/${name}_corpus
    rm -rf "$corpus"; cp -r "$root/${f#*:}" "$corpus"
    "$out/${name}_fuzzer" -max_total_time="$1" -max_len=8192 "$corpus" 2>&1 | tail -3
  done
fi
