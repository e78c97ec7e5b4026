#!/bin/sh
# Builds one image decoder's libFuzzer target with clang++ and runs it for a bounded time over
# seeds made by ImageMagick (fonts: by the test tree's font writer). Usage: run_fuzz.sh SOURCE_ROOT OUT_DIR NAME SECONDS SOURCES...
# (sources relative to SOURCE_ROOT). Skips without clang.
set -e
src=$1
out=$2
name=$3
secs=$4
shift 4
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_$name skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_$name skipped: clang++ cannot build libFuzzer targets here"
    exit 0
fi
files=""
for f in "$@"; do files="$files $src/$f"; done
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -I"$src" $files "$src/tests/fuzz/image/fuzz_$name.cpp" -o "fuzz_$name"
rm -rf corpus
mkdir -p corpus
convert=/usr/bin/convert
if [ -x "$convert" ] && [ "$name" != lvfont ]; then
    case $name in
    gif)
        "$convert" -seed 5 -size 24x16 plasma: -colors 40 corpus/still.gif
        "$convert" -seed 5 -size 24x16 plasma: -colors 9 -interlace GIF corpus/inter.gif
        "$convert" -size 10x8 -delay 5 xc:red -dispose previous -page +2+2 -size 4x4 xc:blue \
            -dispose background -page +5+1 -size 3x6 xc:none -loop 0 corpus/anim.gif
        ;;
    jpeg)
        "$convert" -seed 5 -size 40x24 plasma: -quality 80 corpus/base.jpg
        "$convert" -seed 5 -size 33x17 plasma: -sampling-factor 2x2 corpus/420.jpg
        "$convert" -seed 5 -size 16x16 plasma: -colorspace gray corpus/grey.jpg
        "$convert" -seed 5 -size 21x13 plasma: -interlace JPEG corpus/prog.jpg
        ;;
    esac
fi
if [ "$name" = lvfont ]; then
    python3 "$src/tests/imaging/make_lvfont.py" corpus
fi
[ -x "$convert" ] || [ "$name" = lvfont ] || echo "no ImageMagick: fuzzing from an empty corpus"
"./fuzz_$name" -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
    -print_final_stats=1 corpus
