// The Pin type: a print operation and nothing else, and the validators that bindings take pins with.
// A pin prints by the first board name that refers to it, else by its microcontroller name.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/print.h"

extern const ko_obj_dict_t board_module_globals;

namespace {

// The first key of `dict` whose value is `obj`, scanning from the front; KO_QSTRnull when none.
qstr first_key_of(const ko_obj_dict_t *dict, ko_obj_t obj) {
    const ko_map_t *map = &dict->map;
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == obj && KO_OBJ_IS_QSTR(map->table[i].key)) {
            return KO_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    return KO_QSTRnull;
}

void mcu_pin_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    qstr name;
    bool in_board;
    common_hal_mcu_pin_names(static_cast<const mcu_pin_obj_t *>(KO_OBJ_TO_PTR(self)), &name, &in_board);
    if (in_board) {
        ko_printf(print, "%q.%q", KO_QSTR_board, name);
    } else {
        ko_printf(print, "%q.%q.%q", KO_QSTR_microcontroller, KO_QSTR_pin, name);
    }
}

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, KO_QSTR_Pin, KO_TYPE_FLAG_NONE, print, mcu_pin_print);

void common_hal_mcu_pin_names(const mcu_pin_obj_t *pin, qstr *name, bool *in_board) {
    ko_obj_t obj = KO_OBJ_FROM_PTR(pin);
    *name = first_key_of(&board_module_globals, obj);
    *in_board = *name != KO_QSTRnull;
    if (!*in_board) {
        *name = first_key_of(&mcu_pin_globals, obj);
        if (*name == KO_QSTRnull) {
            *name = KO_QSTR_Pin;
        }
    }
}

const mcu_pin_obj_t *validate_obj_is_pin(ko_obj_t obj, qstr arg_name) {
    return static_cast<const mcu_pin_obj_t *>(KO_OBJ_TO_PTR(ko_arg_validate_type(obj, &mcu_pin_type, arg_name)));
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    if (pin != nullptr && KO_OBJ_FROM_PTR(pin) != ko_const_none && !common_hal_mcu_pin_is_free(pin)) {
        qstr name;
        bool in_board;
        common_hal_mcu_pin_names(pin, &name, &in_board);
        ko_raise_ValueError_varg(KO_ERROR_TEXT("%q in use"), name);
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(ko_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ko_obj_t obj, qstr arg_name) {
    if (obj == ko_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}
