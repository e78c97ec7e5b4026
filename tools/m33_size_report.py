#!/usr/bin/env python3
"""Prints the size of each component of the Cortex-M33 image: text, rodata, data and bss, from the
linker map, with the totals against the board's 2 MiB of flash and 512 KiB of RAM.

usage: m33_size_report.py MAP ELF SOURCE_ROOT
Input sections are attributed to the object that supplied them; objects inside archives are found
in the build tree (CMakeFiles/<target>.dir/<source path>.obj) to recover their source folder.
"""
import collections
import os
import re
import subprocess
import sys

FLASH = 2 * 1024 * 1024
RAM = 512 * 1024
KINDS = ("text", "rodata", "data", "bss")


def kind_of(section):
    if section.startswith((".text", ".init", ".fini", ".vectors", ".glue", ".vfp11", ".v4_bx", ".iplt")):
        return "text"
    if section.startswith((".rodata", ".ARM.exidx", ".ARM.extab")):
        return "rodata"
    if section.startswith(".data"):
        return "data"
    if section.startswith((".bss", "COMMON", ".stack")):
        return "bss"
    return None


def object_index(build_dir):
    """member basename -> list of (relative source path, object path) in the build tree."""
    index = collections.defaultdict(list)
    for root, _, files in os.walk(os.path.join(build_dir, "CMakeFiles")):
        for f in files:
            if f.endswith(".obj"):
                full = os.path.join(root, f)
                rel = os.path.relpath(full, os.path.join(build_dir, "CMakeFiles"))
                rel = rel.split(os.sep, 1)[1] if os.sep in rel else rel  # drop "<target>.dir"
                index[f].append((rel[:-4], full))
    return index


_sections_cache = {}


def sections_of(obj):
    if obj not in _sections_cache:
        out = subprocess.run(["arm-none-eabi-objdump", "-h", obj], stdout=subprocess.PIPE,
                             text=True).stdout
        _sections_cache[obj] = {m.group(1) for m in re.finditer(r"^\s*\d+\s+(\S+)", out, re.M)}
    return _sections_cache[obj]


def component_of(src):
    src = src.replace("__/", "")
    parts = src.split("/")
    if "genhdr" in parts:
        return "py"
    if parts[0] in ("shared-bindings", "shared-module") and len(parts) > 2:
        return "module " + parts[1]
    if parts[0] == "extmod" and len(parts) > 2:
        return "extmod/" + parts[1]
    if parts[0] in ("ports", "supervisor") and len(parts) > 2:
        return "/".join(parts[:2])
    if parts[0] == "shared" and len(parts) > 2:
        return "shared/" + parts[1]
    return parts[0] if len(parts) > 1 else src


def main():
    map_path, elf, _root = sys.argv[1:4]
    build_dir = os.path.dirname(os.path.abspath(map_path))
    index = object_index(build_dir)
    sizes = collections.defaultdict(lambda: dict.fromkeys(KINDS, 0))
    in_map = False
    pending = None
    line_re = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    with open(map_path) as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map or line.startswith("/DISCARD/"):
                if line.startswith("/DISCARD/"):
                    break
                continue
            m = re.match(r"^ (\.\S+|COMMON)\s*$", line)
            if m:
                pending = m.group(1)
                continue
            m = line_re.match(line)
            if not m:
                pending = None
                continue
            section = m.group(1) or pending
            pending = None
            if section is None:
                continue
            kind = kind_of(section)
            size = int(m.group(3), 16)
            if kind is None or size == 0:
                continue
            origin = m.group(4).strip()
            am = re.match(r"(.*?)\((.*)\)$", origin)
            if am:
                archive, member = os.path.basename(am.group(1)), am.group(2)
                cands = index.get(member, [])
                if not archive.startswith("libko_") or not cands:
                    comp = "C/C++ runtime (" + archive + ")"
                elif len(cands) == 1:
                    comp = component_of(cands[0][0])
                else:
                    owners = [c for c in cands if section in sections_of(c[1])]
                    comp = component_of((owners or cands)[0][0])
            else:
                if not os.path.isabs(origin):
                    origin = os.path.join(build_dir, origin)
                rel = os.path.relpath(origin, os.path.join(build_dir, "CMakeFiles"))
                rel = rel.split(os.sep, 1)[1] if os.sep in rel else rel
                comp = component_of(rel[:-4] if rel.endswith(".obj") else rel)
            sizes[comp][kind] += size
    total = dict.fromkeys(KINDS, 0)
    print("\nCortex-M33 image size by component (bytes)")
    print(f"{'component':34} {'text':>8} {'rodata':>8} {'data':>7} {'bss':>7}")
    for comp in sorted(sizes, key=lambda c: -(sizes[c]["text"] + sizes[c]["rodata"])):
        s = sizes[comp]
        print(f"{comp:34} {s['text']:8} {s['rodata']:8} {s['data']:7} {s['bss']:7}")
        for k in KINDS:
            total[k] += s[k]
    print(f"{'total':34} {total['text']:8} {total['rodata']:8} {total['data']:7} {total['bss']:7}")
    symbols = {}
    out = subprocess.run(["arm-none-eabi-nm", elf], stdout=subprocess.PIPE, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
    stack = symbols.get("_stack_top", 0) - symbols.get("_stack_bottom", 0)
    heap = (symbols.get("_heap_end", 0) - symbols.get("_heap_start", 0) +
            symbols.get("_sramx_end", 0) - symbols.get("_sramx_start", 0))
    flash = total["text"] + total["rodata"] + total["data"]
    ram = total["data"] + total["bss"]
    print(f"flash: {flash} of {FLASH} bytes ({100.0 * flash / FLASH:.1f}%)")
    print(f"RAM: static data {ram} + machine stack {stack} + port heap {heap} = {ram + stack + heap} "
          f"of {RAM} bytes (static data {100.0 * ram / RAM:.1f}%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
