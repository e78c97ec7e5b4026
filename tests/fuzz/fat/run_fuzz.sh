#!/bin/sh
# Builds the FAT engine's libFuzzer target with clang++ and runs it for a bounded time over seeds
# made by mkfs.fat/mcopy. Usage: run_fuzz.sh SOURCE_ROOT OUT_DIR [SECONDS]. Skips without clang.
set -e
src=$1
out=$2
secs=${3:-20}
if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz_fat skipped: clang++ not installed"
    exit 0
fi
mkdir -p "$out"
cd "$out"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' > probe.cpp
if ! clang++ -fsanitize=fuzzer,address probe.cpp -o probe >/dev/null 2>&1; then
    echo "fuzz_fat skipped: clang++ cannot build libFuzzer targets here"
    exit 0
fi
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -I"$src" \
    "$src"/extmod/fat/ff.cpp "$src"/extmod/fat/ff_dir.cpp "$src"/extmod/fat/ff_mkfs.cpp \
    "$src"/extmod/fat/ff_unicode.cpp "$src"/tests/fuzz/fat/fuzz_fat.cpp -o fuzz_fat

# Seeds: tool-made volumes of each type, stored sparsely (only the sectors that are not zero).
rm -rf corpus seeds
mkdir -p corpus seeds/tree/sub/deeper
if command -v mkfs.fat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1; then
    printf 'hello\n' > seeds/tree/README.TXT
    printf 'lower\n' > seeds/tree/lower.txt
    head -c 5000 /dev/zero | tr '\0' 'x' > "seeds/tree/A long file name.text"
    : > seeds/tree/empty
    printf 'deep\n' > "seeds/tree/sub/deeper/Mixed Case Name.dat"
    head -c 3000 /dev/zero | tr '\0' 'y' > seeds/tree/sub/data.bin
    for spec in "12 1024" "16 4200 -s 1" "32 34000 -s 1 -f 1"; do
        set -- $spec
        img=seeds/fat$1.img
        fat=$1
        kib=$2
        shift 2
        mkfs.fat -F "$fat" "$@" -n SEED -C "$img" "$kib" >/dev/null
        MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img" seeds/tree/* ::/
    done
    python3 - seeds corpus <<'PY'
import os, struct, sys
src, dst = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    if not name.endswith('.img'):
        continue
    data = open(os.path.join(src, name), 'rb').read()
    recs = [(i, data[i*512:(i+1)*512]) for i in range(len(data) // 512) if any(data[i*512:(i+1)*512])]
    open(os.path.join(dst, name + '.raw'), 'wb').write(b''.join(struct.pack('<I', i) + s for i, s in recs))
    # The same volume inside partition 1 of a partition table.
    mbr = bytearray(512)
    mbr[446 + 4] = 0x06
    mbr[446 + 8:446 + 12] = struct.pack('<I', 1)
    mbr[446 + 12:446 + 16] = struct.pack('<I', len(data) // 512)
    mbr[510:512] = b'\x55\xaa'
    part = [(0, bytes(mbr))] + [(i + 1, s) for i, s in recs]
    open(os.path.join(dst, name + '.part'), 'wb').write(b''.join(struct.pack('<I', i) + s for i, s in part))
PY
else
    echo "no mkfs.fat/mcopy/python3: fuzzing from an empty corpus"
fi
./fuzz_fat -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=40000 -print_final_stats=1 corpus
