#!/bin/sh
# Builds the sound-file readers' libFuzzer target with clang++ (32-bit, like the firmware host build)
# and runs it for a bounded time over a few seed files.
# Usage: run_fuzz.sh SOURCE_ROOT OUT_DIR [SECONDS]. Skips without clang.
set -e
src=$1
out=$2
secs=${3:-15}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_audio skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -m32 -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_audio skipped: clang++ cannot build 32-bit libFuzzer targets here"
    exit 0
fi
clang++ -m32 -std=c++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src" \
    "$src/tests/fuzz/audio/fuzz_audio.cpp" "$src/shared-module/audiocore/wave_header.cpp" \
    "$src/shared-module/synthio/midi_decoder.cpp" -o fuzz_audio
rm -rf corpus
mkdir -p corpus
# Seeds: a PCM WAVE file with a LIST chunk (selector byte 0), a MIDI file and a bare track (1).
printf '\000RIFF\054\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000LIST\003\000\000\000abc\000data\004\000\000\000\001\002\003\004' > corpus/wave
printf '\001MThd\000\000\000\006\000\000\000\001\001\340MTrk\000\000\000\010\000\220\105\100\020\200\105\100' > corpus/smf
printf '\001\000\220\105\100\201\000\200\105\100\000\300\005\000\377' > corpus/track
./fuzz_audio -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 corpus
