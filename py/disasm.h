// The disassembler: prints a raw code's prelude and opcodes (and its children) in text form, for
// tests and the `velmora dis` command.
#pragma once

#include "py/bc.h"
#include "py/print.h"

// Prints rc and, recursively, its children. context supplies the qstr and constant tables.
void ko_disasm_raw_code(const ko_print_t *print, const ko_raw_code_t *rc,
                        const ko_module_context_t *context);

// Compiles a source file and prints its disassembly; raises on read or syntax errors.
void ko_disasm_file(const ko_print_t *print, const char *file_name);
// The same over text in memory (source_name appears in the listing).
void ko_disasm_str(const ko_print_t *print, qstr source_name, const char *text, size_t len);
