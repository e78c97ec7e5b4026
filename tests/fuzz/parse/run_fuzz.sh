#!/bin/sh
# Builds the front end's libFuzzer target with clang++ (32-bit, like the firmware host build) and
# runs it for a bounded time over seeds taken from the Python test programs.
# Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR OUT_DIR [SECONDS]. Skips without clang.
set -e
src=$1
build=$2
out=$3
secs=${4:-15}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_parse skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -m32 -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_parse skipped: clang++ cannot build 32-bit libFuzzer targets here"
    exit 0
fi
py="$src/py"
inc="-I$src -I$src/ports/zephyr-vl -I$build/genhdr -I$src/ports/zephyr-vl/host/include"
# The interned-string pools initialise flexible array members, which only g++ accepts; they are
# plain data, so that one file is compiled by g++ without instrumentation.
g++ -m32 -std=c++20 -O1 -c $inc "$build/genhdr/genhdr/qstrdefs.pools.cpp" -o qstrdefs.pools.o
clang++ -m32 -Wno-invalid-constexpr -std=c++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti \
    -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr,function -fno-sanitize-recover=undefined \
    $inc \
    "$src/tests/fuzz/parse/fuzz_parse.cpp" "$src/tests/unit/parse/frontend_doubles.cpp" \
    "$src/tests/unit/compile/compile_doubles.cpp" \
    "$py/reader.cpp" "$py/lexer.cpp" "$py/unicode.cpp" "$py/parse.cpp" "$py/qstr.cpp" "$py/vstr.cpp" "$py/print.cpp" \
    "$py/formatfloat.cpp" "$py/map.cpp" "$py/message.cpp" "$py/nlr.cpp" "$py/nlrx86.cpp" \
    "$py/nlrfail.cpp" "$py/scope.cpp" "$py/compile.cpp" "$py/emitbc.cpp" "$py/emitglue.cpp" \
    "$py/disasm.cpp" qstrdefs.pools.o -o fuzz_parse

# Seeds: every Python test program, plus a few fragments that reach the rarer paths.
rm -rf corpus
mkdir -p corpus
i=0
for f in "$src"/tests/py/*/*.py; do
    i=$((i + 1))
    cp "$f" "corpus/seed$i.py"
done
printf 'async def f():\n    async with a as b:\n        async for x in y:\n            await z\n' > corpus/async.py
printf 'x = f"{a!r:>{w}} {b=}" "{c}"\n[*a, *b]\n[(y := i) for i in r]\n' > corpus/exprs.py
printf 'from kestrix import const\nX = const(1 << 40)\n_Y = const(X * 2)\n' > corpus/consts.py
# The stand-in heap never collects: what a compile leaves behind is garbage, not a leak.
ASAN_OPTIONS=detect_leaks=0 ./fuzz_parse -seed=1 -max_total_time="$secs" -timeout=10 -detect_leaks=0 -rss_limit_mb=2048 -max_len=8000 \
    -print_final_stats=1 corpus
