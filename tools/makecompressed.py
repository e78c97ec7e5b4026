#!/usr/bin/env python3
# Message compressor: collects every KO_ERROR_TEXT("...") literal of the tree and writes the
# compressed records, the text lookup table and the decoder's code tables (Huffman + word list).
"""Usage: makecompressed.py --root DIR --scan SUBDIR... --out-data H --out-tables H [--stamp F]

Each message becomes a record: one byte with the UTF-8 length of the text, then the bit stream of
canonical Huffman codes (most significant bit first, last byte zero-padded). Symbols are 8-bit:
1 escapes an interned string (not emitted by this compressor), 128.. name dictionary words, every
other value is a code point (0-127, and Latin-1 above the dictionary range).
Outputs are rewritten only when their content changes, so an unchanged tree rebuilds nothing.
"""

import argparse
import heapq
import os
import re
import sys

MAX_WORDS = 83
WORD_BASE = 128
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')

MACRO_RE = re.compile(r'\bKO_ERROR_TEXT\s*\(')
SIMPLE_ESCAPES = {'n': 10, 't': 9, 'r': 13, '\\': 92, '"': 34, "'": 39, '?': 63,
                  'a': 7, 'b': 8, 'f': 12, 'v': 11}


class ScanError(Exception):
    pass


def parse_literal(src, i):
    """Parses one C string literal starting at src[i] == '"'; returns (bytes, index after)."""
    out = bytearray()
    i += 1
    while True:
        if i >= len(src):
            raise ScanError('unterminated string literal')
        c = src[i]
        if c == '"':
            return bytes(out), i + 1
        if c == '\n':
            raise ScanError('newline in string literal')
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        i += 1
        e = src[i]
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 1
        elif e in '01234567':
            j = i
            while j < len(src) and j < i + 3 and src[j] in '01234567':
                j += 1
            out.append(int(src[i:j], 8) & 0xFF)
            i = j
        elif e == 'x':
            j = i + 1
            while j < len(src) and src[j] in '0123456789abcdefABCDEF':
                j += 1
            out.append(int(src[i + 1:j], 16) & 0xFF)
            i = j
        elif e in 'uU':
            n = 4 if e == 'u' else 8
            out += chr(int(src[i + 1:i + 1 + n], 16)).encode('utf-8')
            i += 1 + n
        else:
            raise ScanError('unknown escape \\' + e)


def skip_space(src, i):
    while i < len(src) and src[i] in ' \t\r\n':
        i += 1
    return i


def texts_in_source(src):
    """Yields the text of every KO_ERROR_TEXT whose argument is a (concatenated) literal."""
    for m in MACRO_RE.finditer(src):
        i = skip_space(src, m.end())
        if i >= len(src) or src[i] != '"':
            continue  # the macro's own definition, or a non-literal use
        text = b''
        while i < len(src) and src[i] == '"':
            piece, i = parse_literal(src, i)
            text += piece
            i = skip_space(src, i)
        if i < len(src) and src[i] == ')':
            yield text


def collect(root, subdirs):
    texts = set()
    for sub in subdirs:
        top = os.path.join(root, sub)
        if os.path.isfile(top):
            paths = [top]
        else:
            paths = []
            for dirpath, dirnames, filenames in os.walk(top):
                dirnames[:] = sorted(d for d in dirnames
                                     if not d.startswith('.') and not d.startswith('build'))
                paths += [os.path.join(dirpath, f) for f in sorted(filenames)
                          if f.endswith(SOURCE_SUFFIXES)]
        for path in paths:
            with open(path, encoding='utf-8', errors='surrogateescape') as f:
                src = f.read()
            if 'KO_ERROR_TEXT' not in src:
                continue
            try:
                texts.update(texts_in_source(src))
            except ScanError as e:
                raise SystemExit('%s: %s' % (path, e))
    return sorted(texts)


def is_word_char(cp):
    return cp < 128 and (chr(cp).isalpha() or chr(cp) == "'")


def runs(symbols):
    """Splits a symbol list into maximal runs: (is_word, tuple)."""
    out = []
    cur = []
    cur_word = None
    for s in symbols:
        w = is_word_char(s)
        if cur and w != cur_word:
            out.append((cur_word, tuple(cur)))
            cur = []
        cur.append(s)
        cur_word = w
    if cur:
        out.append((cur_word, tuple(cur)))
    return out


def choose_words(messages):
    """Picks up to MAX_WORDS whole words by the bytes they would save, shortest first."""
    counts = {}
    for msg in messages:
        for is_word, run in runs(msg):
            if is_word and len(run) >= 2:
                counts[run] = counts.get(run, 0) + 1
    # A word symbol replaces len symbols by one; the word is stored once in the table.
    scored = [(count * (len(w) - 1) - len(w), w) for w, count in counts.items()]
    scored = [(s, w) for s, w in scored if s > 0]
    scored.sort(key=lambda sw: (-sw[0], sw[1]))
    limit = MAX_WORDS
    used = {s for msg in messages for s in msg}
    high = [s for s in used if s >= WORD_BASE]
    if high:
        limit = min(limit, min(high) - WORD_BASE)
    words = [w for _, w in scored[:limit]]
    words.sort(key=lambda w: (len(w), w))
    return words


def substitute(msg, index):
    out = []
    for is_word, run in runs(msg):
        if is_word and run in index:
            out.append(WORD_BASE + index[run])
        else:
            out.extend(run)
    return out


def huffman_lengths(freq):
    """Code length per symbol; deterministic for equal frequencies."""
    if len(freq) == 1:
        return {next(iter(freq)): 1}
    heap = [(f, i, (s,)) for i, (s, f) in enumerate(sorted(freq.items()))]
    heapq.heapify(heap)
    depth = {s: 0 for s in freq}
    uid = len(heap)
    while len(heap) > 1:
        f1, _, a = heapq.heappop(heap)
        f2, _, b = heapq.heappop(heap)
        for s in a + b:
            depth[s] += 1
        heapq.heappush(heap, (f1 + f2, uid, a + b))
        uid += 1
    return depth


def canonical(lengths):
    """Returns (lengths table, values table, code per symbol)."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    max_len = max(lengths.values())
    counts = [0] * max_len
    for s in order:
        counts[lengths[s] - 1] += 1
    codes = {}
    code = 0
    prev_len = lengths[order[0]]
    code <<= 0
    for s in order:
        while prev_len < lengths[s]:
            code <<= 1
            prev_len += 1
        codes[s] = (code, lengths[s])
        code += 1
    return counts, order, codes


def encode(msg_symbols, text_len, codes):
    out = bytearray([text_len])
    acc = 0
    nbits = 0
    for s in msg_symbols:
        code, length = codes[s]
        acc = (acc << length) | code
        nbits += length
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 0xFF)
        acc &= (1 << nbits) - 1
    if nbits:
        out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def c_literal(b):
    parts = []
    for byte in b:
        c = chr(byte)
        if c == '"' or c == '\\':
            parts.append('\\' + c)
        elif 32 <= byte < 127 and c != '?':
            parts.append(c)
        else:
            parts.append('\\%03o' % byte)
    return '"' + ''.join(parts) + '"'


def byte_rows(values, per_row, fmt):
    rows = []
    for i in range(0, len(values), per_row):
        rows.append('    ' + ', '.join(fmt % v for v in values[i:i + per_row]) + ',')
    return '\n'.join(rows)


def build(texts):
    messages = []
    for t in texts:
        if len(t) > 255:
            raise SystemExit('message longer than 255 bytes: %r' % t)
        try:
            cps = [ord(c) for c in t.decode('utf-8')]
        except UnicodeDecodeError:
            raise SystemExit('message is not UTF-8: %r' % t)
        for cp in cps:
            if cp == 1 or cp > 255:
                raise SystemExit('message has a character that cannot be stored: %r' % t)
        messages.append(cps)
    words = choose_words(messages)
    index = {w: i for i, w in enumerate(words)}
    coded = [substitute(m, index) for m in messages]
    freq = {}
    for m in coded:
        for s in m:
            freq[s] = freq.get(s, 0) + 1
    if not freq:
        freq = {ord(' '): 1}
    counts, values, codes = canonical(huffman_lengths(freq))
    wlencount = []
    for w in words:
        j = len(w) - 2
        while len(wlencount) <= j:
            wlencount.append(0)
        wlencount[j] += 1
    records = []
    offset = 0
    for t, m in zip(texts, coded):
        rec = encode(m, len(t), codes)
        records.append((t, offset, rec))
        offset += len(rec)
    return words, counts, values, wlencount, records


def render(words, counts, values, wlencount, records):
    data = [b for _, _, rec in records for b in rec] or [0]
    head = ('// Compressed message records and their lookup table, generated by '
            'tools/makecompressed.py.\n// Do not edit: the build regenerates it from '
            'the KO_ERROR_TEXT literals of the tree.\n')
    d = [head, '#pragma once\n\n',
         '#define KO_COMPRESSED_TEXT_COUNT %d\n\n' % len(records),
         'inline constexpr ko_compressed_byte_t ko_compressed_data[] = {\n',
         byte_rows(data, 12, 'ko_compressed_byte_t(0x%02x)'), '\n};\n\n',
         'inline constexpr ko_compressed_text_entry_t ko_compressed_texts[] = {\n']
    for t, off, _ in records:
        d.append('    {std::string_view(%s, %d), %d},\n' % (c_literal(t), len(t), off))
    if not records:
        d.append('    {std::string_view(), 0},\n')
    d.append('};\n')
    word_syms = [s for w in words for s in w] or [0]
    t = [head.replace('records and their lookup table', 'code tables'),
         '#pragma once\n\n',
         '#define KO_COMPRESS_WORD_COUNT %d\n' % len(words),
         '#define KO_COMPRESS_MAX_CODE_LEN %d\n\n' % len(counts),
         'static constexpr uint8_t ko_compress_lengths[] = {\n',
         byte_rows(counts, 16, '%d'), '\n};\n',
         'static constexpr uint8_t ko_compress_values[] = {\n',
         byte_rows(values, 16, '%d'), '\n};\n',
         'static constexpr uint8_t ko_compress_words[] = {\n',
         byte_rows(word_syms, 16, '%d'), '\n};\n',
         'static constexpr uint8_t ko_compress_wlencount[] = {\n',
         byte_rows(wlencount or [0], 16, '%d'), '\n};\n']
    return ''.join(d), ''.join(t)


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--scan', nargs='+', required=True)
    ap.add_argument('--out-data', required=True)
    ap.add_argument('--out-tables', required=True)
    ap.add_argument('--stamp')
    a = ap.parse_args()
    texts = collect(a.root, a.scan)
    data, tables = render(*build(texts))
    write_if_changed(a.out_data, data)
    write_if_changed(a.out_tables, tables)
    if a.stamp:
        with open(a.stamp, 'w') as f:
            f.write('%d messages\n' % len(texts))


if __name__ == '__main__':
    sys.exit(main())
