// Stand-ins for the compiler tests: the object operations the compiler needs beyond the front
// end's doubles (equality, tuple access, globals, function making).
#include "py/obj.h"
#include "py/objfun.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"

void ko_obj_tuple_get(ko_obj_t self, size_t *len, ko_obj_t **items);

void ko_obj_get_array(ko_obj_t o, size_t *len, ko_obj_t **items) { ko_obj_tuple_get(o, len, items); }
ko_obj_dict_t *ko_globals_get() { return nullptr; }
ko_obj_t ko_make_function_from_proto_fun(const ko_raw_code_t *rc, const ko_module_context_t *,
                                         const ko_obj_t *) {
    return (ko_obj_t)rc;
}

ko_lexer_t *ko_lexer_new_from_file(qstr) {
    ko_raise_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("no file system in the compiler tests"));
}
