#!/bin/sh
# Builds the MP3 decoder's libFuzzer target with clang++ (32-bit, like the firmware host build) and
# runs it for a bounded time over a few seed streams.
# Usage: run_fuzz.sh SOURCE_ROOT OUT_DIR [SECONDS]. Skips without clang.
set -e
src=$1
out=$2
secs=${3:-15}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_mp3 skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -m32 -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_mp3 skipped: clang++ cannot build 32-bit libFuzzer targets here"
    exit 0
fi
clang++ -m32 -std=c++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src" \
    "$src/tests/fuzz/mp3/fuzz_mp3.cpp" "$src/shared-module/audiomp3/mp3_decoder.cpp" \
    "$src/shared-module/audiomp3/mp3_tables.cpp" -o fuzz_mp3
rm -rf corpus
mkdir -p corpus
# Seeds: two MPEG-1 mono frames of silence (44.1 kHz, 128 kbit/s), and the same behind an ID3v2 tag
# with the side information of the second frame all ones.
python3 - <<'PY'
frame = bytes([0xFF, 0xFB, 0x90, 0xC0]) + bytes(413)
loud = bytes([0xFF, 0xFB, 0x90, 0xC0, 0x00]) + b"\xff" * 16 + bytes(range(256)) + bytes(140)
open("corpus/silence", "wb").write(frame * 2)
open("corpus/tagged", "wb").write(b"ID3\x04\x00\x00\x00\x00\x00\x04abcd" + frame + loud + frame)
PY
./fuzz_mp3 -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 corpus
