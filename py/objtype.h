// Classes and instances: the records of run-time classes' helpers (staticmethod, classmethod,
// property, super, instances) and the special-method name tables the runtime reports with.
#pragma once

#include "py/obj.h"
#include "py/map.h"

struct ko_obj_static_class_method_t {
    ko_obj_base_t base;
    ko_obj_t fun;
};

struct ko_obj_property_t {
    ko_obj_base_t base;
    ko_obj_t proxy[3];  // getter, setter, deleter (None when absent)
};

struct ko_obj_instance_t {
    ko_obj_base_t base;
    ko_map_t members;
    ko_obj_t subobj[];
};

extern const ko_obj_type_t ko_type_staticmethod;
extern const ko_obj_type_t ko_type_classmethod;
extern const ko_obj_type_t ko_type_property;
extern const ko_obj_type_t ko_type_super;

// Special-method names by operator code (KO_QSTRnull where an operator has none).
extern const uint16_t ko_unary_op_method_name[KO_UNARY_OP_NUM];
extern const uint16_t ko_binary_op_method_name[KO_BINARY_OP_NUM];

// True when the class object is a subclass of (or equal to) the given type.
bool ko_obj_is_subclass_fast(ko_const_obj_t object, ko_const_obj_t classinfo);

// The iter slot of run-time classes (calls __iter__).
ko_obj_t ko_obj_instance_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf);


// ---- Class layer entry points (py/objtype.cpp) ---------------------------------------------------

struct ko_obj_fun_builtin_fixed_t;
struct ko_obj_fun_builtin_var_t;

struct ko_obj_super_t {
    ko_obj_base_t base;
    ko_obj_t type;  // the class whose bases are searched
    ko_obj_t obj;   // the instance (or class) methods bind to
};

// type(name, bases, dict): a new run-time class.
ko_obj_t ko_obj_new_type(qstr name, ko_obj_t bases_tuple, ko_obj_t locals_dict);

// A fresh instance with empty members; *native_base receives the native base (or null), whose
// sub-object starts as the not-initialised placeholder.
ko_obj_instance_t *ko_obj_new_instance(const ko_obj_type_t *cls, const ko_obj_type_t **native_base);
ko_obj_t ko_obj_instance_make_new(const ko_obj_type_t *self, size_t n_args, size_t n_kw,
                                  const ko_obj_t *args);
void ko_obj_instance_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest);
// Every name ever stored into an instance's members, as a bit filter over qstr numbers: a name
// whose bit is clear is in no instance's members, so a method lookup can go to the class at once.
// Every path that adds a member notes its name first.
constexpr size_t KO_MEMBER_NAME_BITS = 11;
extern uint32_t ko_member_name_filter[(1u << KO_MEMBER_NAME_BITS) / 32];
inline void ko_member_name_note(qstr attr) {
    size_t b = attr & ((1u << KO_MEMBER_NAME_BITS) - 1);
    ko_member_name_filter[b >> 5] |= 1u << (b & 31);
}
inline bool ko_member_name_maybe_used(qstr attr) {
    size_t b = attr & ((1u << KO_MEMBER_NAME_BITS) - 1);
    return (ko_member_name_filter[b >> 5] >> (b & 31)) & 1;
}

// The rest of an instance load after its members: attr is known not to be one of them. dest is
// (null, null) on entry and stays so when nothing is found.
void ko_obj_instance_load_not_member(ko_obj_t self_in, qstr attr, ko_obj_t *dest);

// Where an instance lookup of attr finds its member when the class and all bases searched before
// it are run-time classes: the class whose dict holds it and the slot in that dict's table.
// False when no class has it or a native base would be searched (use the general lookup).
bool ko_obj_class_find_plain(const ko_obj_type_t *type, qstr attr, const ko_obj_type_t **owner,
                             size_t *slot);
ko_obj_t ko_obj_instance_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args);
bool ko_obj_instance_is_callable(ko_obj_t self_in);

// The native object behind obj for native_type (obj itself, or the sub-object of an instance of a
// run-time subclass), or null. Raises when the sub-object is not initialised yet.
ko_obj_t ko_obj_cast_to_native_base(ko_obj_t self_in, ko_const_obj_t native_type);
// Raises NotImplementedError when given the not-initialised placeholder.
void ko_obj_assert_native_inited(ko_obj_t native_object);

extern const ko_obj_fun_builtin_var_t ko_builtin___build_class___obj;
extern const ko_obj_fun_builtin_fixed_t ko_builtin_isinstance_obj;
extern const ko_obj_fun_builtin_fixed_t ko_builtin_issubclass_obj;

// __build_class__(body, name, *bases): the target of LOAD_BUILD_CLASS.
#include "py/objfun.h"
KO_DECLARE_CONST_FUN_OBJ_VAR(ko_builtin___build_class___obj);

// dest = {x, class, self} on entry; the method and self (or null) on exit.
void ko_load_super_method(qstr attr, ko_obj_t *dest);
