// The errno module (error-number constants and errorcode) and the texts of error numbers used
// when an OSError is printed or asked for its strerror.
#include <cstring>

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/qstr.h"

namespace {

// One row of the number-to-name list; ko_errno_to_str returns the name of the row whose value
// matches.
struct errno_entry_t {
    int value;
    uint16_t name;  // qstr
};

#define KO_ERRNO_ENTRY_(name, value, q) {value, q},
// KO_ERRNO_TABLE is expanded three times in this file, each time with another row macro: here, in
// errorcode_table and in the module globals. A number added to that list therefore reaches all
// three together.
constexpr errno_entry_t errno_entries[] = {KO_ERRNO_TABLE(KO_ERRNO_ENTRY_)};
#undef KO_ERRNO_ENTRY_
// A change in the length of KO_ERRNO_TABLE stops the build here until the count is updated too.
static_assert(sizeof(errno_entries) / sizeof(errno_entries[0]) == 24);

// Compares each row with the one before it. The test is >=, so equal neighbours fail as well:
// values 1, 2, 2 give false at i = 2.
constexpr bool errno_entries_ascending() {
    for (size_t i = 1; i < sizeof(errno_entries) / sizeof(errno_entries[0]); ++i) {
        if (errno_entries[i - 1].value >= errno_entries[i].value) {
            return false;
        }
    }
    return true;
}
// A repeated number would put two equal keys into errorcode_table, while ko_errno_to_str would
// only ever find the first of them.
static_assert(errno_entries_ascending(), "errno table sorted and without duplicates");

// The nine numbers with a sentence of their own.
struct errno_text_t {
    int value;
    ko_rom_error_text_t text;
};
const errno_text_t errno_texts[] = {
    {KO_EPERM, KO_ERROR_TEXT("Operation not permitted")},
    {KO_ENOENT, KO_ERROR_TEXT("No such file or directory")},
    {KO_EIO, KO_ERROR_TEXT("Input/output error")},
    {KO_EACCES, KO_ERROR_TEXT("Permission denied")},
    {KO_EEXIST, KO_ERROR_TEXT("File exists")},
    {KO_ENODEV, KO_ERROR_TEXT("No such device")},
    {KO_EINVAL, KO_ERROR_TEXT("Invalid argument")},
    {KO_ENOSPC, KO_ERROR_TEXT("No space left on device")},
    {KO_EROFS, KO_ERROR_TEXT("Read-only filesystem")},
};
static_assert(sizeof(errno_texts) / sizeof(errno_texts[0]) == 9);

#define KO_ERRORCODE_ELEM_(name, value, q) {KO_ROM_INT(value), KO_ROM_QSTR(q)},
// Number to name, the reverse of the module globals, which map name to number.
const ko_rom_map_elem_t errorcode_table[] = {KO_ERRNO_TABLE(KO_ERRORCODE_ELEM_)};
#undef KO_ERRORCODE_ELEM_

// Integer keys: not a qstr-keyed map, so the generic dict lookup hashes them.
const ko_obj_dict_t errorcode_dict = {
    {&ko_type_dict},
    {0, 1, 1, sizeof(errorcode_table) / sizeof(errorcode_table[0]),
     sizeof(errorcode_table) / sizeof(errorcode_table[0]), (ko_map_elem_t *)errorcode_table}};

#define KO_ERRNO_GLOBAL_(name, value, q) {KO_ROM_QSTR(q), KO_ROM_INT(value)},
const ko_rom_map_elem_t errno_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_errno)},
    {KO_ROM_QSTR(KO_QSTR_errorcode), KO_ROM_PTR(&errorcode_dict)},
    KO_ERRNO_TABLE(KO_ERRNO_GLOBAL_)};
#undef KO_ERRNO_GLOBAL_

KO_DEFINE_CONST_DICT(errno_module_globals, errno_module_globals_table);

}  // namespace

const ko_obj_module_t ko_module_errno = {{&ko_type_module}, (ko_obj_dict_t *)&errno_module_globals};

// Linear search by value. Anything but a small int, and a number without a row, gives KO_QSTRnull,
// so callers must test for it.
qstr ko_errno_to_str(ko_obj_t errno_val) {
    if (!KO_OBJ_IS_SMALL_INT(errno_val)) {
        return KO_QSTRnull;
    }
    ko_int_t v = KO_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_entry_t &e : errno_entries) {
        if (e.value == v) {
            return e.name;
        }
    }
    return KO_QSTRnull;
}

// The result is either buf, filled with the decompressed sentence, or the interned name, in which
// case buf is left untouched. Use the returned pointer, not buf, and expect nullptr for unknown
// numbers.
const char *ko_common_errno_to_str(ko_obj_t errno_val, char *buf, size_t len) {
    if (!KO_OBJ_IS_SMALL_INT(errno_val)) {
        return nullptr;
    }
    ko_int_t v = KO_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_text_t &t : errno_texts) {
        // A sentence longer than len is passed over, and the search ends in the short name below
        // instead of cut text.
        if (t.value == v && decompress_length(t.text) <= len) {
            return decompress(t.text, buf);
        }
    }
    qstr name = ko_errno_to_str(errno_val);
    return name == KO_QSTRnull ? nullptr : qstr_str(name);
}
