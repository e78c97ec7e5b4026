#!/bin/sh
# Builds the BMP reader's libFuzzer target with clang++ (32-bit, like the firmware host build)
# and runs it for a bounded time over a few seed files.
# Usage: run_fuzz.sh SOURCE_ROOT OUT_DIR [SECONDS]. Skips without clang.
set -e
src=$1
out=$2
secs=${3:-15}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_bmp skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -m32 -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_bmp skipped: clang++ cannot build 32-bit libFuzzer targets here"
    exit 0
fi
clang++ -m32 -std=c++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src" \
    "$src/tests/fuzz/bmp/fuzz_bmp.cpp" "$src/shared-module/displayio/bmp_reader.cpp" -o fuzz_bmp
rm -rf corpus
mkdir -p corpus
# Seeds: a 2 x 2 24-bit file, a 1-bit file with its palette, and a 16-bit file with masks in a
# 124-byte header.
printf 'BM\106\000\000\000\000\000\000\000\066\000\000\000\050\000\000\000\002\000\000\000\002\000\000\000\001\000\030\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\377\000\000\377\000\000\000\000\377\000\000\377\000\000\000\000' > corpus/rgb24
printf 'BM\102\000\000\000\000\000\000\000\076\000\000\000\050\000\000\000\003\000\000\000\001\000\000\000\001\000\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\002\000\000\000\000\000\000\000\000\000\000\000\377\377\377\000\240\000\000\000' > corpus/mono
{ printf 'BM\226\000\000\000\000\000\000\000\212\000\000\000\174\000\000\000\002\000\000\000\001\000\000\000\001\000\020\000\003\000\000\000'; head -c 20 /dev/zero; printf '\000\370\000\000\340\007\000\000\037\000\000\000'; head -c 72 /dev/zero; printf '\037\000\340\007'; } > corpus/rgb565
./fuzz_bmp -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 corpus
