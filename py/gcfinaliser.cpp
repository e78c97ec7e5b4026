// Finaliser calls for the heap's collector: looks up and runs `__del__` on an unreachable
// object, printing anything it raises so that one failing finaliser cannot stop a collection.

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

void gc_call_finaliser(void *obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The lookup runs user code too (a class's __getattr__), so it is inside the handler.
        ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
        ko_load_method_maybe(KO_OBJ_FROM_PTR(obj), KO_QSTR___del__, dest);
        if (dest[0] != KO_OBJ_NULL) {
            ko_call_method_n_kw(0, 0, dest);
        }
        nlr_pop();
    } else {
        ko_obj_print_exception(&ko_plat_print, KO_OBJ_FROM_PTR(nlr.ret_val));
    }
}
