#!/bin/sh
# Builds the deflate decoder's libFuzzer target with clang++ and runs it for a bounded time over
# seeds made by python3's zlib and gzip. Usage: run_fuzz.sh SOURCE_ROOT OUT_DIR [SECONDS].
# Skips without clang.
set -e
src=$1
out=$2
secs=${3:-15}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_zlib skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -m32 -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_zlib skipped: clang++ cannot build 32-bit libFuzzer targets here"
    exit 0
fi
clang++ -m32 -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -I"$src" \
    "$src"/shared-module/zlib/inflate.cpp "$src"/shared-module/zlib/deflate.cpp \
    "$src"/tests/fuzz/zlib/fuzz_zlib.cpp -o fuzz_zlib

# Seeds: streams of each block type and framing.
rm -rf corpus
mkdir -p corpus
if command -v python3 >/dev/null 2>&1; then
    python3 - <<'PY'
import gzip, zlib
text = b"the quick brown fox jumps over the lazy dog " * 40 + bytes(range(256))
seeds = [zlib.compress(text, 9), zlib.compress(text, 0), zlib.compress(b"abc", 1),
         gzip.compress(text, mtime=0), zlib.compress(bytes(3000)), b"\x78\x9c\x03\x00\x00\x00\x00\x01"]
co = zlib.compressobj(6, zlib.DEFLATED, -15)
seeds.append(co.compress(text) + co.flush())
for i, s in enumerate(seeds):
    open(f"corpus/seed{i}", "wb").write(s)
PY
fi
./fuzz_zlib -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 corpus
