#!/bin/sh
# Builds the JSON reader's libFuzzer target with clang++ and runs it for a bounded time over seeds
# written by python3's json. Usage: run_fuzz.sh SOURCE_ROOT OUT_DIR [SECONDS]. Skips without clang.
set -e
src=$1
out=$2
secs=${3:-15}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_json skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -m32 -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_json skipped: clang++ cannot build 32-bit libFuzzer targets here"
    exit 0
fi
clang++ -m32 -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -I"$src" \
    "$src"/shared-module/json/parser.cpp "$src"/tests/fuzz/json/fuzz_json.cpp -o fuzz_json

rm -rf corpus
mkdir -p corpus
printf '{"a": [1, -2.5e3, true, false, null], "b": {"c": "\\u00e9\\ud83d\\ude00\\n"}}' > corpus/doc
printf '[NaN, Infinity, -Infinity, 0, -0, 1E+2, 12345678901234567890]' > corpus/numbers
printf '  "tab\\t quote\\" slash\\/ \\\\ "  ' > corpus/string
printf '[[[[[[[[[[[[[[[[{}]]]]]]]]]]]]]]]]' > corpus/deep
./fuzz_json -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 corpus
