#!/bin/sh
# Builds the compiled-module loader's libFuzzer target with clang++ (32-bit, like the firmware host
# build) and runs it for a bounded time over seeds compiled from the Python test programs. The loader
# is instrumented; the rest of the interpreter comes from the host build's libraries.
# Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR OUT_DIR [SECONDS]. Skips without clang.
set -e
src=$1
build=$2
out=$3
secs=${4:-15}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_kxb skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -m32 -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_kxb skipped: clang++ cannot build 32-bit libFuzzer targets here"
    exit 0
fi
inc="-I$src -I$src/ports/zephyr-vl -I$build/genhdr -I$src/ports/zephyr-vl/host/include"
libs=$(ls "$build"/libko_*.a)
clang++ -m32 -Wno-invalid-constexpr -std=c++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti \
    -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr,function -fno-sanitize-recover=undefined \
    $inc "$src/tests/fuzz/kxb/fuzz_kxb.cpp" "$src/py/persistentcode.cpp" \
    -no-pie -Wl,--start-group $libs -Wl,--end-group -lpthread -lm -o fuzz_kxb

# Seeds: a sample of the Python test programs, compiled.
rm -rf corpus seeds
mkdir -p corpus seeds
i=0
for f in "$src"/tests/py/*/*.py; do
    i=$((i + 1))
    [ $((i % 3)) -eq 0 ] || continue
    cp "$f" "seeds/seed$i.py"
    "$build/velmora" compile "seeds/seed$i.py" -o "corpus/seed$i.kxb" >/dev/null 2>&1 || true
done
ASAN_OPTIONS=detect_leaks=0 ./fuzz_kxb -seed=1 -max_total_time="$secs" -timeout=10 -detect_leaks=0 \
    -rss_limit_mb=2048 -max_len=20000 -print_final_stats=1 corpus
