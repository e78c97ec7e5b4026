// Compiled modules (.kxb): the loader that rebuilds a module's tables and raw codes from a file,
// checking every function's code before it can run, and the writer behind `velmora compile`.
#pragma once

#include "py/bc.h"
#include "py/reader.h"
#include "py/vstr.h"

// The file format: magic 'V', version 6, feature byte, small-int bits.
#define KO_KXB_MAGIC 0x56
#define KO_KXB_MAGIC_FOREIGN 0x4B
#define KO_KXB_VERSION 6
#define KO_KXB_SMALL_INT_BITS 31

// Constant-object type bytes.
enum : uint8_t {
    KO_PERSISTENT_OBJ_FUN_TABLE = 0,
    KO_PERSISTENT_OBJ_NONE = 1,
    KO_PERSISTENT_OBJ_FALSE = 2,
    KO_PERSISTENT_OBJ_TRUE = 3,
    KO_PERSISTENT_OBJ_ELLIPSIS = 4,
    KO_PERSISTENT_OBJ_STR = 5,
    KO_PERSISTENT_OBJ_BYTES = 6,
    KO_PERSISTENT_OBJ_INT = 7,
    KO_PERSISTENT_OBJ_FLOAT = 8,
    KO_PERSISTENT_OBJ_COMPLEX = 9,
    KO_PERSISTENT_OBJ_TUPLE = 10,
};

struct ko_compiled_module_t {
    ko_module_context_t *context;  // its constant tables are filled by the loader
    ko_raw_code_t *rc;             // the module's raw code
    size_t n_qstr;                 // entries of context->constants.qstr_table
    size_t n_obj;                  // entries of context->constants.obj_table
};

// Loads a compiled file into cm (whose context the caller provides). The reader is closed when
// loading ends, also when it raises. A file that is not a well-formed bytecode file of this
// format raises ValueError ("incompatible .kxb file" and the two header messages).
void ko_raw_code_load(ko_reader_t *reader, ko_compiled_module_t *cm);
void ko_raw_code_load_file(qstr filename, ko_compiled_module_t *cm);
// Loads from bytes in memory (the fuzz target and tests).
void ko_raw_code_load_mem(const uint8_t *buf, size_t len, ko_compiled_module_t *cm);

// Appends the compiled file of cm to out. Raises ValueError for a constant the format cannot hold.
void ko_raw_code_save(const ko_compiled_module_t *cm, vstr_t *out);

// Compiles source text into cm (context and tables made here) as the import of a .py would.
void ko_compile_module(const char *source, size_t len, qstr source_name, ko_compiled_module_t *cm);
