#!/usr/bin/env python3
# Interned-string generator: collects every KO_QSTR_ token of the firmware sources and writes the
# qstr enumeration header and the read-only pool data (static pool in fixed order, the rest sorted).
"""
Usage: makeqstrdata.py --header OUT.h --source OUT.cpp [--stamp FILE] DIR_OR_FILE...

A token names its text directly; characters that cannot appear in an identifier are spelled out
as escapes of the form _word_ (table ESCAPES below), for example:

    _lt_module_gt_      <module>
    utf_dash_8          utf-8
    _percent__hash_o    %#o
    _newline_           a line feed

Decoding rule: a name that begins and ends with two underscores (a dunder such as __lt__ or
__hash__) is taken literally; any other name has its escapes decoded from left to right. The
null qstr is KO_QSTRnull and the empty string is the bare prefix.

Outputs are deterministic and rewritten only when their content changes, so an edit that adds
no new name rebuilds nothing.
"""

import argparse
import os
import re
import sys

ESCAPES = {
    "lt": "<",
    "gt": ">",
    "space": " ",
    "dot": ".",
    "slash": "/",
    "backslash": "\\",
    "star": "*",
    "dash": "-",
    "plus": "+",
    "percent": "%",
    "hash": "#",
    "comma": ",",
    "colon": ":",
    "semicolon": ";",
    "equal": "=",
    "bang": "!",
    "question": "?",
    "at": "@",
    "caret": "^",
    "amp": "&",
    "pipe": "|",
    "tilde": "~",
    "dollar": "$",
    "quote": "'",
    "dquote": '"',
    "paren_open": "(",
    "paren_close": ")",
    "bracket_open": "[",
    "bracket_close": "]",
    "brace_open": "{",
    "brace_close": "}",
    "newline": "\n",
    "cr": "\r",
    "tab": "\t",
}
CHAR_TO_ESCAPE = {c: w for w, c in ESCAPES.items()}
# Longest words first so that no escape shadows a longer one.
ESCAPE_WORDS = sorted(ESCAPES, key=lambda w: (-len(w), w))

# The static pool: numbering fixed because compiled files refer to these strings by number.
# Entry 0 is the null qstr (no text).
STATIC_POOL = [
    None, "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__", "__init__",
    "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__", "__new__", "__next__",
    "__qualname__", "__repr__", "__setitem__", "__str__", "ArithmeticError", "AssertionError",
    "AttributeError", "BaseException", "EOFError", "Ellipsis", "Exception", "GeneratorExit",
    "ImportError", "IndentationError", "IndexError", "KeyError", "KeyboardInterrupt",
    "LookupError", "MemoryError", "NameError", "NoneType", "NotImplementedError", "OSError",
    "OverflowError", "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool", "builtins",
    "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod", "clear", "close", "const",
    "copy", "count", "dict", "dir", "divmod", "end", "endswith", "eval", "exec", "extend", "find",
    "format", "from_bytes", "get", "getattr", "globals", "hasattr", "hash", "id", "index",
    "insert", "int", "isalpha", "isdigit", "isinstance", "islower", "isspace", "issubclass",
    "isupper", "items", "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower",
    "lstrip", "main", "map", "kestrix", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr", "reverse",
    "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep", "set", "setattr",
    "setdefault", "sort", "sorted", "split", "start", "startswith", "staticmethod", "step", "stop",
    "str", "strip", "sum", "super", "throw", "to_bytes", "tuple", "type", "update", "upper",
    "utf-8", "value", "values", "write", "zip", "<dictcomp>", "<genexpr>", "<lambda>",
    "<listcomp>", "<setcomp>", "__abs__", "__add__", "__and__", "__bool__", "__complex__",
    "__contains__", "__delete__", "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__",
    "__get__", "__gt__", "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__",
    "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__", "__pow__",
    "__radd__", "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__", "__rmod__", "__rmul__",
    "__ror__", "__rpow__", "__rrshift__", "__rshift__", "__rsub__", "__rtruediv__", "__rxor__",
    "__set__", "__sub__", "__truediv__", "__xor__",
]
assert len(STATIC_POOL) == 217, len(STATIC_POOL)

# The seed of the run-time pool growth rule; not room in the read-only pools themselves.
ROM_POOL_ALLOC = 10
TOKEN_RE = re.compile(rb"\bKO_QSTR_(\w*)")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp", ".inc")


class QstrError(Exception):
    pass


def is_ident_char(c):
    return c == "_" or ("0" <= c <= "9") or ("a" <= c <= "z") or ("A" <= c <= "Z")


def decode(name):
    if len(name) > 4 and name.startswith("__") and name.endswith("__"):
        return name
    out = []
    i = 0
    while i < len(name):
        if name[i] == "_":
            for w in ESCAPE_WORDS:
                if name.startswith(w + "_", i + 1):
                    out.append(ESCAPES[w])
                    i += len(w) + 2
                    break
            else:
                out.append("_")
                i += 1
        else:
            out.append(name[i])
            i += 1
    return "".join(out)


def encode(text):
    parts = []
    for c in text:
        if is_ident_char(c):
            parts.append(c)
        elif c in CHAR_TO_ESCAPE:
            parts.append("_" + CHAR_TO_ESCAPE[c] + "_")
        else:
            raise QstrError("no escape for character %r in %r" % (c, text))
    name = "".join(parts)
    if decode(name) != text:
        raise QstrError("text %r cannot be named (its name %r decodes differently)" % (text, name))
    return name


def compute_hash32(data):
    h = 5381
    for c in data:
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    return h


def compute_hash(data):
    h = compute_hash32(data) & 0xFF
    return h if h else 1


# Lookup filters over the read-only pools (must match QSTR_FILTER_MUL and the bit counts in
# py/qstr.h): a text's filter position is the top bits of its 32-bit hash times the multiplier.
FILTER_MUL = 2654435761
ROM_FILTER_BITS = 14
STATIC_FILTER_BITS = 11


def filter_pos(data, bits):
    return ((compute_hash32(data) * FILTER_MUL) & 0xFFFFFFFF) >> (32 - bits)


def filter_words(texts, bits):
    words = [0] * ((1 << bits) // 32)
    for d in texts:
        p = filter_pos(d, bits)
        words[p >> 5] |= 1 << (p & 31)
    return words


def first_byte_index(texts):
    """start[b]: index of the first entry whose first byte is b or more (start[256] = count)."""
    start = []
    i = 0
    for b in range(256):
        start.append(i)
        while i < len(texts) and (texts[i][:1] or b"\0")[0] == b:
            i += 1
    start.append(i)
    if i != len(texts):
        raise QstrError("sorted pool is not in first-byte order")
    return start


def word_table(name, ctype, values, per_line=8, fmt="0x%08x"):
    out = ["const %s %s[%d] = {" % (ctype, name, len(values))]
    for k in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt % v for v in values[k:k + per_line]) + ",")
    out.append("};")
    return out


def scan(paths):
    names = set()
    files = []
    for p in paths:
        if os.path.isfile(p):
            files.append(p)
            continue
        for dirpath, dirnames, filenames in os.walk(p):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.join(dirpath, f))
    for f in files:
        with open(f, "rb") as fh:
            for m in TOKEN_RE.finditer(fh.read()):
                names.add(m.group(1).decode("ascii"))
    return names


def c_string(data):
    out = []
    for b in data:
        c = chr(b)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def build(names):
    static_texts = STATIC_POOL[1:]
    static_set = set(static_texts)
    texts = {}
    for name in names:
        text = decode(name)
        if encode(text) != name:
            raise QstrError("KO_QSTR_%s is not the canonical name of %r; write KO_QSTR_%s"
                            % (name, text, encode(text)))
        texts[name] = text
    rest = sorted({t for t in texts.values() if t not in static_set},
                  key=lambda t: t.encode("utf-8"))
    entries = [(None, "KO_QSTRnull")]
    entries += [(t, "KO_QSTR_" + encode(t)) for t in static_texts]
    entries += [(t, "KO_QSTR_" + encode(t)) for t in rest]
    for t, _ in entries[1:]:
        if len(t.encode("utf-8")) > 255:
            raise QstrError("interned string longer than 255 bytes: %r" % t)
    return entries


def header_text(entries):
    lines = [
        "// Interned-string numbers of every name the firmware spells as a KO_QSTR_ token.",
        "// Generated by tools/makeqstrdata.py from the sources; edits here are overwritten.",
        "#pragma once",
        "",
        "#include <cstddef>",
        "",
        "enum qstr_enum_t : size_t {",
    ]
    for i, (_, name) in enumerate(entries):
        lines.append("    %s = %d," % (name, i))
        if i == len(STATIC_POOL) - 1:
            lines.append("    KO_QSTRnumber_of_static = %d," % len(STATIC_POOL))
    lines.append("    KO_QSTRnumber_of = %d," % len(entries))
    lines.append("};")
    lines.append("")
    return "\n".join(lines)


def pool_text(entries, kind, lo, hi):
    suffix = "_static" if kind == "static" else ""
    part = entries[lo:hi]
    data = [b"" if t is None else t.encode("utf-8") for t, _ in part]
    out = []
    out.append("const qstr_hash_t ko_qstr_const_hashes%s[] = {" % suffix)
    out.append("    " + ", ".join(str(0 if t is None else compute_hash(d))
                                   for (t, _), d in zip(part, data)) + ",")
    out.append("};")
    out.append("const qstr_len_t ko_qstr_const_lengths%s[] = {" % suffix)
    out.append("    " + ", ".join(str(len(d)) for d in data) + ",")
    out.append("};")
    if kind == "static":
        out.append("const qstr_pool_t ko_qstr_const_pool_static = {")
        out.append("    nullptr, 0, 0, %d, %d," % (ROM_POOL_ALLOC, len(part)))
    else:
        out.append("const qstr_pool_t ko_qstr_const_pool = {")
        out.append("    &ko_qstr_const_pool_static, %d, 1, %d, %d," % (lo, ROM_POOL_ALLOC, len(part)))
    out.append("    ko_qstr_const_hashes%s, ko_qstr_const_lengths%s," % (suffix, suffix))
    out.append("    {")
    for (t, name), d in zip(part, data):
        out.append("        %s,  // %s" % (c_string(d), name))
    out.append("    },")
    out.append("};")
    return out


def source_text(entries):
    n_static = len(STATIC_POOL)
    lines = [
        "// Read-only interned-string pools: the static pool in its fixed order and the sorted rest.",
        "// Generated by tools/makeqstrdata.py from the sources; edits here are overwritten.",
        '#include "py/qstr.h"',
        "",
    ]
    lines += pool_text(entries, "static", 0, n_static)
    lines.append("")
    lines += pool_text(entries, "sorted", n_static, len(entries))
    lines.append("")
    static_data = [t.encode("utf-8") for t, _ in entries[1:n_static]]
    sorted_data = [t.encode("utf-8") for t, _ in entries[n_static:]]
    lines.append("// Lookup filters: bit p is set when some built-in text has filter position p.")
    lines += word_table("ko_qstr_const_filter", "uint32_t",
                        filter_words(static_data + sorted_data, ROM_FILTER_BITS))
    lines += word_table("ko_qstr_const_static_filter", "uint32_t",
                        filter_words(static_data, STATIC_FILTER_BITS))
    lines.append("// Where the sorted pool's texts of each first byte begin.")
    lines += word_table("ko_qstr_const_first_index", "uint16_t", first_byte_index(sorted_data),
                        per_line=16, fmt="%d")
    lines.append("")
    return "\n".join(lines)


def write_if_changed(path, text):
    try:
        with open(path, "r", encoding="utf-8") as fh:
            if fh.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(text)
    os.replace(tmp, path)


def selftest():
    """Checks the naming rules the rest of the tree relies on; returns a process status."""
    cases = [
        ("_lt_module_gt_", "<module>"), ("utf_dash_8", "utf-8"), ("_percent__hash_o", "%#o"),
        ("__lt__", "__lt__"), ("__hash__", "__hash__"), ("_", "_"), ("", ""),
        ("_newline_", "\n"), ("_slash_lib", "/lib"), ("_lt_stdin_gt_", "<stdin>"),
        ("_brace_open__brace_close_", "{}"), ("a_b", "a_b"),
    ]
    ok = True
    for name, text in cases:
        if decode(name) != text or encode(text) != name:
            print("selftest: %r <-> %r fails (%r, %r)" % (name, text, decode(name), encode(text)))
            ok = False
    for text in STATIC_POOL[1:]:
        if decode(encode(text)) != text:
            print("selftest: static entry %r does not round-trip" % text)
            ok = False
    if compute_hash(b"") != 5:
        print("selftest: empty hash is not 5")
        ok = False
    entries = build({"zeta", "Alpha", "__dir__", "_lt_stdin_gt_"})
    if [t for t, _ in entries[217:]] != ["<stdin>", "Alpha", "zeta"]:
        print("selftest: sorted pool order wrong: %r" % entries[217:])
        ok = False
    # A text whose spelling would read back as a dunder cannot be named; it is refused.
    try:
        encode("_<_")
        print("selftest: an ambiguous text was given a name")
        ok = False
    except QstrError:
        pass
    return 0 if ok else 1


def main(argv):
    if argv == ["--selftest"]:
        return selftest()
    ap = argparse.ArgumentParser(description="generate the interned-string pools")
    ap.add_argument("--header", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--stamp", help="file touched on every run")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args(argv)
    try:
        entries = build(scan(args.paths))
    except QstrError as e:
        print("makeqstrdata: error: %s" % e, file=sys.stderr)
        return 1
    write_if_changed(args.header, header_text(entries))
    write_if_changed(args.source, source_text(entries))
    if args.stamp:
        with open(args.stamp, "w") as fh:
            fh.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
