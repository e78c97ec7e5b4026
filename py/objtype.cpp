// Run-time classes and instances: type and object, class creation, the instance layout and its
// special-method slots, attribute search through the bases, super, property, static/class methods.
#include "py/objtype.h"

#include <cmath>
#include <cstring>

#include "py/malloc.h"
#include "py/message.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Byte offsets of the slot-index bytes inside a type descriptor.
#define SLOT_OFFSET(f) offsetof(ko_obj_type_t, slot_index_##f)
// Implements classes created at run time and their instances, along with type, object, super,
// property and the static and class method wrappers. A new class gets a fixed set of slots whose
// functions search the class and its bases for the matching special method and call it, or pass
// the operation to a native object kept in the instance's subobj[0]. ko_obj_class_lookup is the
// centre of this: it reports a member, nothing, or a sentinel meaning that a native base handles
// the operation. Until that native object is built, subobj[0] holds a placeholder, which code must
// test for before using the native part. Classes also carry a flag saying whether properties,
// descriptors or attribute hooks may occur, so that plain attribute access can skip those steps.
static_assert(SLOT_OFFSET(make_new) == 8 && SLOT_OFFSET(buffer) == 16);

// These flags describe how a type iterates apart from its slot index, so a type with either flag
// counts as iterable even when its iter index byte is 0.
#define ITER_FLAGS_MASK (KO_TYPE_FLAG_ITER_IS_ITERNEXT | KO_TYPE_FLAG_ITER_IS_CUSTOM)

// Raises the exception with no message arguments; it does not return.
[[noreturn]] static void raise_bare(const ko_obj_type_t *type) { nlr_raise(ko_obj_new_exception(type)); }

// The flag is set by ko_obj_new_type and tells whether objects of the class have the
// ko_obj_instance_t layout. Casting to that layout or reading subobj depends on it.
static inline bool is_runtime_class(const ko_obj_type_t *t) {
    return (t->flags & KO_TYPE_FLAG_INSTANCE_TYPE) != 0;
}

// An exact test: an object counts as a class when its type is type itself.
static inline bool is_class(ko_const_obj_t o) { return ko_obj_is_exact_type(o, &ko_type_type); }

// Removes const to allow flag changes. The callers first establish that the class is a mutable
// one, by is_runtime_class or by finding its dict not fixed; native descriptors are constants and
// must not be written.
static inline ko_obj_type_t *writable_type(const ko_obj_type_t *t) {
    return const_cast<ko_obj_type_t *>(t);
}

// The parent slot as an array of bases (0, 1 or n entries).
static void get_bases(const ko_obj_type_t *t, size_t *n, const ko_obj_t **items) {
    // Slot indexes count from 1 and 0 means absent, hence the - 1 when the slot is addressed
    // below.
    if (!KO_OBJ_TYPE_HAS_SLOT(t, parent)) {
        *n = 0;
        *items = nullptr;
        return;
    }
    const void *const *parent_ptr = &t->slots[t->slot_index_parent - 1].parent;
    const void *parent = *parent_ptr;
    // One base is stored bare and several as a tuple, told apart by the type word of the stored
    // object. A class deriving from tuple itself still takes the single-base path, since the type
    // of ko_type_tuple is type, not tuple. For a single base the address of the slot serves as a
    // one-element array, so the result points into the descriptor.
    if (((const ko_obj_base_t *)parent)->type == &ko_type_tuple) {
        const ko_obj_tuple_t *tuple = (const ko_obj_tuple_t *)parent;
        *n = tuple->len;
        *items = tuple->items;
    } else {
        *n = 1;
        *items = (const ko_obj_t *)parent_ptr;
    }
}

// Calls a looked-up pair (function, self or null) with the given arguments.
static ko_obj_t call_dest(const ko_obj_t *dest, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // A null second entry means the callable takes no self, as for a static method or a value
    // already bound.
    if (dest[1] != KO_OBJ_NULL) {
        return ko_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
    }
    return ko_call_function_n_kw(dest[0], n_args, n_kw, args);
}

// ---- Native bases -------------------------------------------------------------------------------

static ko_obj_t native_base_init_wrapper(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args);
// Needs at least one positional argument, because the wrapper reads self from pos_args[0].
static KO_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// One object plays two parts: stored in subobj[0] it marks a native part that is not built yet,
// and returned by super().__init__ it is the function that builds it.
#define NATIVE_PLACEHOLDER (KO_OBJ_FROM_PTR(&native_base_init_wrapper_obj))

// Counts native types by walking the bases depth first; object counts as nothing, and the walk
// stops at the first native type on a path. The count is per path: with A(list) and B(list), C(A,
// B) gives 2. *last is written just when a native type is found, so callers preset it when they
// need a null.
static size_t instance_count_native_bases(const ko_obj_type_t *type, const ko_obj_type_t **last) {
    size_t count = 0;
    for (;;) {
        if (type == &ko_type_object) {
            return count;
        }
        if (!is_runtime_class(type)) {
            *last = type;
            return count + 1;
        }
        size_t n;
        const ko_obj_t *bases;
        get_bases(type, &n, &bases);
        if (n == 0) {
            return count;
        }
        for (size_t i = 0; i + 1 < n; i++) {
            count += instance_count_native_bases((const ko_obj_type_t *)bases[i], last);
        }
        // The last base is handled by looping instead of recursion, so a chain of single bases
        // uses no extra stack.
        type = (const ko_obj_type_t *)bases[n - 1];
    }
}

// Must run before the native part is used: a Python __init__ may touch the object before it has
// called super().__init__().
void ko_obj_assert_native_inited(ko_obj_t native_object) {
    if (native_object == NATIVE_PLACEHOLDER) {
        ko_raise_NotImplementedError(
            KO_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// Three outcomes: the object itself when its type is exactly native_type, the native part for an
// instance of a run-time subclass, and KO_OBJ_NULL for everything else. Callers that have not
// checked the type must handle the null.
ko_obj_t ko_obj_cast_to_native_base(ko_obj_t self_in, ko_const_obj_t native_type) {
    const ko_obj_type_t *t = ko_obj_get_type(self_in);
    if (t == native_type) {
        return self_in;
    }
    if (is_runtime_class(t) && ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR(t), native_type)) {
        ko_obj_t sub = ((ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in))->subobj[0];
        ko_obj_assert_native_inited(sub);
        return sub;
    }
    return KO_OBJ_NULL;
}

// Copies the positional arguments after self and the keyword pairs into one array.
static ko_obj_t native_base_init_wrapper(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(pos_args[0]);
    const ko_obj_type_t *native_base = nullptr;
    if (!is_runtime_class(self->base.type) ||
        instance_count_native_bases(self->base.type, &native_base) == 0) {
        return ko_const_none;
    }
    size_t n_pos = n_args - 1;
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    // Keyword arguments take two slots, key then value, and the extra slot keeps the size above
    // zero. Two positional and one keyword argument allocate 5 slots and use 4.
    ko_obj_t *args = m_new(ko_obj_t, n_pos + 2 * n_kw + 1);
    memcpy(args, pos_args + 1, n_pos * sizeof(ko_obj_t));
    size_t k = n_pos;
    // Goes over alloc, not used, because filled entries may have gaps between them.
    for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc; i++) {
        if (ko_map_slot_is_filled(kw_args, i)) {
            args[k++] = kw_args->table[i].key;
            args[k++] = kw_args->table[i].value;
        }
    }
    // Replaces the placeholder, after which ko_obj_instance_make_new sees that the native part
    // exists and leaves it alone. The type passed is the native base, not the instance's class, so
    // the part is an ordinary native object.
    self->subobj[0] = KO_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_pos, n_kw, args);
    return ko_const_none;
}

// ---- Attribute search through a class and its bases -------------------------------------------

struct class_lookup_data {
    // The instance members are bound to. Null when a class is searched with no instance, and the
    // class itself, cast to this type, when is_type is set, so it must not be read as an instance
    // then.
    ko_obj_instance_t *obj;
    qstr attr;
    // Offset of the slot-index byte that answers this name in a native type. 0 means that no slot
    // does; the assertion at the top shows the slot bytes start at offset 8, so 0 cannot be a real
    // one.
    size_t slot_offset;
    // Result pair. Both entries must be null on entry, since a non-null first entry is how the
    // recursion recognises a hit.
    ko_obj_t *dest;
    // Set for lookups on a class: members are then converted for access through that class,
    // without an instance, and properties get no special treatment.
    bool is_type;
};

// Depth-first, left-to-right search. On return dest[0] is null for not found, KO_OBJ_SENTINEL when
// a native base has the requested slot, or the member, with dest[1] holding the self to pass or
// null. A property comes back unevaluated for an instance lookup, so the caller must run its
// getter.
static void ko_obj_class_lookup(class_lookup_data *lookup, const ko_obj_type_t *type) {
    for (;;) {
        // Run-time classes are left out because ko_obj_new_type fills these slots with its generic
        // functions in each of them; a filled slot there says nothing about what the class
        // defines.
        if (lookup->slot_offset != 0 && !is_runtime_class(type)) {
            uint8_t idx = *((const uint8_t *)type + lookup->slot_offset);
            if (idx != 0 ||
                (lookup->slot_offset == SLOT_OFFSET(iter) && (type->flags & ITER_FLAGS_MASK) != 0)) {
                lookup->dest[0] = KO_OBJ_SENTINEL;
                return;
            }
        }
        if (KO_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            const ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            const ko_map_elem_t *elem = ko_map_lookup_const(map, KO_OBJ_NEW_QSTR(lookup->attr));
            if (elem != nullptr) {
                // The member was reached through a class, so no instance is supplied; the class
                // that was asked is passed on, not the base where the member was found.
                if (lookup->is_type) {
                    const ko_obj_type_t *org = (const ko_obj_type_t *)lookup->obj;
                    ko_convert_member_lookup(KO_OBJ_NULL, org, elem->value, lookup->dest);
                } else if (ko_obj_is_exact_type(elem->value, &ko_type_property)) {
                    lookup->dest[0] = elem->value;
                } else if (lookup->obj != nullptr && !is_runtime_class(type) &&
                           type != &ko_type_object &&
                           (ko_obj_get_type(elem->value)->flags & KO_TYPE_FLAG_BUILTIN_FUN) != 0) {
                    // A native method found in a native base works on the native part of the
                    // instance: that is the object its code knows how to read.
                    ko_obj_t sub = lookup->obj->subobj[0];
                    ko_obj_assert_native_inited(sub);
                    ko_convert_member_lookup(sub, type, elem->value, lookup->dest);
                } else {
                    ko_convert_member_lookup(KO_OBJ_FROM_PTR(lookup->obj), type, elem->value,
                                             lookup->dest);
                }
                return;
            }
        }
        // A native type may answer attributes by code instead of its dict, so the native part is
        // asked directly. This comes after the dict search and needs an instance, since the native
        // part lives there.
        if (lookup->obj != nullptr && !lookup->is_type && !is_runtime_class(type) &&
            type != &ko_type_object) {
            ko_load_method_maybe(lookup->obj->subobj[0], lookup->attr, lookup->dest);
            if (lookup->dest[0] != KO_OBJ_NULL) {
                return;
            }
        }
        size_t n;
        const ko_obj_t *bases;
        get_bases(type, &n, &bases);
        if (n == 0) {
            return;
        }
        for (size_t i = 0; i + 1 < n; i++) {
            // Skipping object here lets a later base supply the name before object's general
            // version can hide it.
            if (bases[i] == KO_OBJ_FROM_PTR(&ko_type_object)) {
                continue;
            }
            ko_obj_class_lookup(lookup, (const ko_obj_type_t *)bases[i]);
            if (lookup->dest[0] != KO_OBJ_NULL) {
                return;
            }
        }
        type = (const ko_obj_type_t *)bases[n - 1];
        // The walk ends at object without searching it, so a lookup of __init__ or __setattr__
        // finds user definitions and not object's defaults. Code that wants those must start the
        // search at ko_type_object, as super_attr does.
        if (type == &ko_type_object) {
            return;
        }
    }
}

// The same search for an instance lookup, limited to hierarchies of run-time classes: where the
// member is (class and slot of its dict), 0 when no class has it, -1 when the search reaches a
// native base (its answer can depend on the instance's native part).
static int class_find_plain(const ko_obj_type_t *type, ko_obj_t key, const ko_obj_type_t **owner,
                            size_t *slot) {
    // Follows the same order as ko_obj_class_lookup, so both find the same member. The two must be
    // changed together.
    for (;;) {
        if (!is_runtime_class(type)) {
            return -1;
        }
        const ko_map_t *map = &KO_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        const ko_map_elem_t *elem = ko_map_lookup_const(map, key);
        if (elem != nullptr) {
            *owner = type;
            *slot = (size_t)(elem - map->table);
            return 1;
        }
        size_t n;
        const ko_obj_t *bases;
        get_bases(type, &n, &bases);
        if (n == 0) {
            return 0;
        }
        for (size_t i = 0; i + 1 < n; i++) {
            if (bases[i] == KO_OBJ_FROM_PTR(&ko_type_object)) {
                continue;
            }
            int r = class_find_plain((const ko_obj_type_t *)bases[i], key, owner, slot);
            // A -1 from one base ends the whole search, as 1 does: a native base to the left could
            // supply the name first, so a hit further right would not be reliable.
            if (r != 0) {
                return r;
            }
        }
        type = (const ko_obj_type_t *)bases[n - 1];
        if (type == &ko_type_object) {
            return 0;
        }
    }
}

bool ko_obj_class_find_plain(const ko_obj_type_t *type, qstr attr, const ko_obj_type_t **owner,
                             size_t *slot) {
    // Both "not found" and "depends on a native base" become false; owner and slot are meaningful
    // just when the result is true.
    return class_find_plain(type, KO_OBJ_NEW_QSTR(attr), owner, slot) > 0;
}

// Clears the pair before searching, so callers may pass uninitialised locals.
static void instance_lookup(ko_obj_instance_t *self, qstr attr, size_t slot_offset, ko_obj_t *dest) {
    dest[0] = KO_OBJ_NULL;
    dest[1] = KO_OBJ_NULL;
    class_lookup_data lookup = {self, attr, slot_offset, dest, false};
    ko_obj_class_lookup(&lookup, self->base.type);
}

// ---- Instances ----------------------------------------------------------------------------------

uint32_t ko_member_name_filter[(1u << KO_MEMBER_NAME_BITS) / 32];

// Allocates the object without running any Python code. *native_base receives the native type in
// the hierarchy or null, and in the first case the native part still has to be built by the caller
// or by __init__.
ko_obj_instance_t *ko_obj_new_instance(const ko_obj_type_t *cls, const ko_obj_type_t **native_base) {
    *native_base = nullptr;
    size_t num_native = instance_count_native_bases(cls, native_base);
    // A class (or a base) defining __del__ gets instances that carry a finaliser, so the
    // collector calls __del__ when the instance is reclaimed.
    ko_obj_t del[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    // Searched without an instance and with no slot, so this asks just whether some class dict
    // supplies __del__; the value found is not kept.
    class_lookup_data lookup = {nullptr, KO_QSTR___del__, 0, del, false};
    ko_obj_class_lookup(&lookup, cls);
    // One trailing slot per native base; ko_obj_new_type rejects classes with more than one, so
    // there is either none or one. subobj[0] therefore must not be read on an instance without a
    // native base.
    size_t bytes = ko_obj_var_size(offsetof(ko_obj_instance_t, subobj), sizeof(ko_obj_t), num_native);
    ko_obj_instance_t *o = (ko_obj_instance_t *)KO_OBJ_TO_PTR(
        del[0] != KO_OBJ_NULL ? ko_obj_malloc_with_finaliser_helper(bytes, cls)
                              : ko_obj_malloc_helper(bytes, cls));
    ko_map_init(&o->members, 0);
    if (num_native != 0) {
        // Lets later code tell an unbuilt native part from a real one.
        o->subobj[0] = NATIVE_PLACEHOLDER;
    }
    return o;
}

// The native base of a class, or null.
static const ko_obj_type_t *native_base_of(const ko_obj_type_t *cls) {
    const ko_obj_type_t *nb = nullptr;
    instance_count_native_bases(cls, &nb);
    return nb;
}

// Copies positional arguments and keyword pairs behind n_prefix slots that the caller must fill
// itself. The size is n_prefix + n_args + 2 * n_kw + 1: one prefix slot, two positional and one
// keyword argument give 6. The extra slot keeps the size nonzero, and the copy is skipped for no
// arguments, when args may be null.
static ko_obj_t *heap_args_with_prefix(size_t n_prefix, size_t n_args, size_t n_kw,
                                       const ko_obj_t *args) {
    size_t n = n_args + 2 * n_kw;
    ko_obj_t *a = m_new(ko_obj_t, n_prefix + n + 1);
    if (n != 0) {
        memcpy(a + n_prefix, args, n * sizeof(ko_obj_t));
    }
    return a;
}

// Creates an instance in three steps that must keep this order: __new__ or plain allocation, then
// __init__, then the native part if __init__ has not built it. Building the native part earlier
// would use the original arguments even when __init__ passes different ones to super().__init__().
ko_obj_t ko_obj_instance_make_new(const ko_obj_type_t *self, size_t n_args, size_t n_kw,
                                  const ko_obj_t *args) {
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    // With the make_new offset a native base answers with the sentinel, which here means the same
    // as no user-defined __new__: allocate the instance directly.
    class_lookup_data lookup = {nullptr, KO_QSTR___new__, SLOT_OFFSET(make_new), dest, false};
    ko_obj_class_lookup(&lookup, self);

    ko_obj_t new_obj;
    const ko_obj_type_t *native_base = nullptr;
    if (dest[0] == KO_OBJ_NULL || dest[0] == KO_OBJ_SENTINEL) {
        new_obj = KO_OBJ_FROM_PTR(ko_obj_new_instance(self, &native_base));
    } else {
        ko_obj_t *a = heap_args_with_prefix(1, n_args, n_kw, args);
        // __new__ is kept as a static method, so nothing binds the class for it; it has to be
        // passed as the first argument.
        a[0] = KO_OBJ_FROM_PTR(self);
        new_obj = call_dest(dest, n_args + 1, n_kw, a);
        // When __new__ returns an object of another type, that object is the result and __init__
        // is not run on it.
        if (ko_obj_get_type(new_obj) != self) {
            return new_obj;
        }
        // Plain allocation reports the native base, but a user __new__ does not, so it is looked
        // up again for the last step.
        native_base = native_base_of(self);
    }

    ko_obj_instance_t *inst = (ko_obj_instance_t *)KO_OBJ_TO_PTR(new_obj);
    instance_lookup(inst, KO_QSTR___init__, 0, dest);
    if (dest[0] != KO_OBJ_NULL) {
        ko_obj_t *a = n_args + n_kw != 0 ? heap_args_with_prefix(0, n_args, n_kw, args) : nullptr;
        ko_obj_t ret = call_dest(dest, n_args, n_kw, a);
        // Something other than None from __init__ is an error, not an ignored value.
        if (ret != ko_const_none) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    ko_obj_get_type_str(ret));
        }
    }

    // Still the placeholder, so neither __new__ nor __init__ built the native part, and the native
    // constructor gets the original arguments. For class L(list) without an __init__, L([1, 2])
    // builds list([1, 2]) here. The null test must come first, because without a native base there
    // is no subobj[0].
    if (native_base != nullptr && inst->subobj[0] == NATIVE_PLACEHOLDER) {
        inst->subobj[0] = KO_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return new_obj;
}

static bool is_str_obj(ko_obj_t o) {
    // Interned strings are encoded in the object word itself, so they are tested before the type
    // is looked up.
    if (KO_OBJ_IS_QSTR(o)) {
        return true;
    }
    return ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR(ko_obj_get_type(o)), &ko_type_str);
}

// Prints by __str__ or __repr__, by the native part, or as a generic name and address, in that
// order of preference. Just PRINT_STR asks for __str__; other kinds use __repr__.
static void instance_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
    // The subclass mark is a flag combined with the kind, so it has to be masked off before the
    // comparisons below.
    int k = kind & ~PRINT_EXC_SUBCLASS;
    qstr meth = (k == PRINT_STR) ? (qstr)KO_QSTR___str__ : (qstr)KO_QSTR___repr__;
    ko_obj_t dest[2];
    instance_lookup(self, meth, SLOT_OFFSET(print), dest);
    // No __str__ and no native printer: str falls back to __repr__. A class whose __repr__ returns
    // 'P()' therefore prints P() for str as well.
    if (dest[0] == KO_OBJ_NULL && meth == KO_QSTR___str__) {
        meth = KO_QSTR___repr__;
        instance_lookup(self, meth, SLOT_OFFSET(print), dest);
    } else if (dest[0] == KO_OBJ_SENTINEL && meth == KO_QSTR___str__ &&
               !ko_obj_is_native_exception_instance(self->subobj[0])) {
        // The native base prints only when no class in between defines __repr__: the str form
        // of such an instance is that __repr__ (exceptions keep their own str form).
        ko_obj_t rdest[2];
        instance_lookup(self, KO_QSTR___repr__, SLOT_OFFSET(print), rdest);
        if (rdest[0] != KO_OBJ_SENTINEL && rdest[0] != KO_OBJ_NULL) {
            meth = KO_QSTR___repr__;
            dest[0] = rdest[0];
            dest[1] = rdest[1];
        }
    }
    // The sentinel comes from a native base, so subobj[0] exists here.
    if (dest[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = self->subobj[0];
        if (ko_obj_is_native_exception_instance(sub)) {
            // The native exception knows just its own type, so the name of the Python class is
            // written first and the flag tells the exception printer that it is printing for a
            // subclass.
            if (k == PRINT_REPR) {
                ko_printf(print, "%q", (qstr)self->base.type->name);
            }
            ko_obj_exception_print(print, sub, (ko_print_kind_t)(kind | PRINT_EXC_SUBCLASS));
        } else {
            ko_obj_print_helper(print, sub, kind);
        }
        return;
    }
    if (dest[0] != KO_OBJ_NULL) {
        ko_obj_t r = call_dest(dest, 0, 0, nullptr);
        if (!is_str_obj(r)) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("%q returned non-string (type %s)"), meth,
                                    ko_obj_get_type_str(r));
        }
        // The method's result is already the final text; printing it in str form keeps quotes from
        // being added.
        ko_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    ko_printf(print, "<%q object at %p>", (qstr)self->base.type->name, self_in);
}

// A unary operation answered by the native part of an instance. Small ints and string hashes
// are answered by the generic operation, since the type slots only see the heap forms.
static ko_obj_t native_unary_op(ko_unary_op_t op, ko_obj_t sub) {
    // Length goes through the general helper, which also covers types that have no unary slot for
    // it.
    if (op == KO_UNARY_OP_LEN) {
        return ko_obj_len_maybe(sub);
    }
    if (KO_OBJ_IS_SMALL_INT(sub)) {
        switch (op) {
            case KO_UNARY_OP_POSITIVE:
            case KO_UNARY_OP_NEGATIVE:
            case KO_UNARY_OP_INVERT:
            case KO_UNARY_OP_BOOL:
            case KO_UNARY_OP_HASH:
            case KO_UNARY_OP_ABS:
            case KO_UNARY_OP_INT_MAYBE:
                return ko_unary_op(op, sub);
            case KO_UNARY_OP_FLOAT_MAYBE:
                return ko_obj_new_float((ko_float_t)KO_OBJ_SMALL_INT_VALUE(sub));
            default:
                // Operations outside the list are reported as unsupported instead of being passed
                // to the generic code.
                return KO_OBJ_NULL;
        }
    }
    if (KO_OBJ_IS_FLOAT(sub)) {
        if (op == KO_UNARY_OP_FLOAT_MAYBE) {
            return sub;
        }
        if (op == KO_UNARY_OP_INT_MAYBE) {
            // Truncation is toward zero, so -2.7 becomes -2 and not -3.
            return ko_obj_new_int_from_float(truncf(ko_obj_float_get(sub)));
        }
    }
    if (op == KO_UNARY_OP_HASH && ko_obj_is_str_or_bytes(sub)) {
        return ko_unary_op(op, sub);
    }
    const ko_obj_type_t *t = ko_obj_get_type(sub);
    if (!KO_OBJ_TYPE_HAS_SLOT(t, unary_op)) {
        return KO_OBJ_NULL;
    }
    return KO_OBJ_TYPE_GET_SLOT(t, unary_op)(op, sub);
}

// Looks for the special method that belongs to op. The result is the native part's answer, the
// converted result of a Python method, or KO_OBJ_NULL for unsupported; lengths and hashes have
// extra rules when no method is found.
static ko_obj_t instance_unary_op(ko_unary_op_t op, ko_obj_t self_in) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
    qstr name = op < KO_UNARY_OP_NUM ? (qstr)ko_unary_op_method_name[op] : (qstr)KO_QSTRnull;
    // Operations without a Python method name stop here, before the lookup, even when the native
    // part could answer them.
    if (name == KO_QSTRnull) {
        return KO_OBJ_NULL;
    }
    ko_obj_t dest[2];
    instance_lookup(self, name, SLOT_OFFSET(unary_op), dest);
    if (dest[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = self->subobj[0];
        ko_obj_assert_native_inited(sub);
        return native_unary_op(op, sub);
    }
    if (dest[0] != KO_OBJ_NULL) {
        ko_obj_t r = call_dest(dest, 0, 0, nullptr);
        switch (op) {
            case KO_UNARY_OP_HASH:
                if (KO_OBJ_IS_SMALL_INT(r)) {
                    return r;
                }
                // A hash has to be a small int; a larger integer from __hash__ is cut down to fit
                // and does not raise.
                return KO_OBJ_NEW_SMALL_INT(ko_obj_get_int_truncated(r));
            case KO_UNARY_OP_INT_MAYBE:
                // __int__ must return an integer, and anything else raises TypeError.
                if (!KO_OBJ_IS_SMALL_INT(r) && !ko_obj_is_type(r, &ko_type_int)) {
                    raise_bare(&ko_type_TypeError);
                }
                return r;
            case KO_UNARY_OP_BOOL:
                return ko_obj_new_bool(ko_obj_is_true(r));
            default:
                return r;
        }
    }
    // native_base_of must be tested before subobj[0] is read, since an instance without a native
    // base has no such slot. This is how a str subclass without its own __len__ or __hash__ still
    // answers both.
    if ((op == KO_UNARY_OP_LEN || op == KO_UNARY_OP_HASH) && native_base_of(self->base.type) != nullptr &&
        ko_obj_is_str_or_bytes(self->subobj[0])) {
        // Strings and bytes answer length and hash without a type slot.
        return native_unary_op(op, self->subobj[0]);
    }
    // A class that defines __eq__ but no __hash__ is unhashable, since equal objects could
    // otherwise hash differently. Without __eq__ objects are equal by identity, so the address
    // serves as the hash.
    if (op == KO_UNARY_OP_HASH) {
        instance_lookup(self, KO_QSTR___eq__, 0, dest);
        if (dest[0] != KO_OBJ_NULL) {
            return KO_OBJ_NULL;
        }
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)(uintptr_t)self_in);
    }
    return KO_OBJ_NULL;
}

// Finds the method for op on the left argument, which for reversed operations is the instance that
// stood on the right. KO_OBJ_NULL means this operand cannot do it.
static ko_obj_t instance_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_obj_instance_t *lhs = (ko_obj_instance_t *)KO_OBJ_TO_PTR(lhs_in);
    qstr name = op < KO_BINARY_OP_NUM ? (qstr)ko_binary_op_method_name[op] : (qstr)KO_QSTRnull;
    if (name == KO_QSTRnull) {
        return KO_OBJ_NULL;
    }
    ko_obj_t dest[2];
    instance_lookup(lhs, name, SLOT_OFFSET(binary_op), dest);
    if (dest[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = lhs->subobj[0];
        ko_obj_assert_native_inited(sub);
        ko_obj_t r;
        // Subtracting the distance between the two groups turns a reversed operation into its
        // forward form. In the name table __ror__ is at 37 and __or__ at 22, so the distance is 15
        // and __rsub__ at 43 becomes __sub__ at 28. For 5 - x, where x holds the native int 3,
        // this computes 5 - 3 with the operands back in their written order.
        if (op >= KO_BINARY_OP_REVERSE_OR && op <= KO_BINARY_OP_REVERSE_POWER) {
            // The instance is the right operand: the native part takes its place there.
            r = ko_binary_op((ko_binary_op_t)(op - (KO_BINARY_OP_REVERSE_OR - KO_BINARY_OP_OR)),
                             rhs_in, sub);
        } else if (!KO_OBJ_IS_OBJ(sub)) {
            // Small ints and interned strings are answered by the generic operation, not by
            // their type's slot (which only sees the heap forms).
            r = ko_binary_op(op, sub, rhs_in);
        } else {
            // The heap object's slot is called directly, so an unsupported operation returns null
            // here instead of raising.
            const ko_obj_type_t *t = ko_obj_get_type(sub);
            if (!KO_OBJ_TYPE_HAS_SLOT(t, binary_op)) {
                return KO_OBJ_NULL;
            }
            r = KO_OBJ_TYPE_GET_SLOT(t, binary_op)(op, sub, rhs_in);
        }
        // An in-place operation that updated the native part leaves the instance the result.
        if (r == sub && op >= KO_BINARY_OP_INPLACE_OR && op <= KO_BINARY_OP_INPLACE_POWER) {
            return lhs_in;
        }
        return r;
    }
    if (dest[0] == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    ko_obj_t r = call_dest(dest, 1, 0, &rhs_in);
    // NotImplemented is turned into KO_OBJ_NULL, the same answer as having no method at all.
    if (r == ko_const_notimplemented) {
        return KO_OBJ_NULL;
    }
    // A membership test has to give a bool, whatever kind of object __contains__ returned.
    if (op == KO_BINARY_OP_CONTAINS) {
        return ko_obj_new_bool(ko_obj_is_true(r));
    }
    return r;
}

// The sentinel counts too: a native base with a call slot makes the instance callable without a
// __call__ method.
bool ko_obj_instance_is_callable(ko_obj_t self_in) {
    ko_obj_t dest[2];
    instance_lookup((ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in), KO_QSTR___call__, SLOT_OFFSET(call),
                    dest);
    return dest[0] != KO_OBJ_NULL;
}

// Calls __call__ or, if a native base supplies the call slot, the native part itself, which must
// already be built.
ko_obj_t ko_obj_instance_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t dest[2];
    instance_lookup(self, KO_QSTR___call__, SLOT_OFFSET(call), dest);
    if (dest[0] == KO_OBJ_SENTINEL) {
        ko_obj_assert_native_inited(self->subobj[0]);
        return ko_call_function_n_kw(self->subobj[0], n_args, n_kw, args);
    }
    if (dest[0] == KO_OBJ_NULL) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("'%q' object isn't callable"),
                                (qstr)self->base.type->name);
    }
    return call_dest(dest, n_args, n_kw, args);
}

// One function serves load, store and delete, told apart by value: the sentinel loads, null
// deletes, anything else is stored. KO_OBJ_NULL as result means unsupported.
static ko_obj_t instance_subscr(ko_obj_t self_in, ko_obj_t index, ko_obj_t value) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
    qstr name;
    if (value == KO_OBJ_SENTINEL) {
        name = KO_QSTR___getitem__;
    } else if (value == KO_OBJ_NULL) {
        name = KO_QSTR___delitem__;
    } else {
        name = KO_QSTR___setitem__;
    }
    ko_obj_t dest[2];
    instance_lookup(self, name, SLOT_OFFSET(subscr), dest);
    if (dest[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = self->subobj[0];
        ko_obj_assert_native_inited(sub);
        return KO_OBJ_TYPE_GET_SLOT(ko_obj_get_type(sub), subscr)(sub, index, value);
    }
    if (dest[0] == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    ko_obj_t args[2] = {index, value};
    // The sentinel is an internal marker and must not reach Python code, so a load passes just the
    // index.
    if (value == KO_OBJ_SENTINEL) {
        return call_dest(dest, 1, 0, args);
    }
    // Deleting passes one argument and storing two. The method's own result is dropped, and None
    // reports success.
    call_dest(dest, value == KO_OBJ_NULL ? 1 : 2, 0, args);
    return ko_const_none;
}

// iter_buf may be null; a native part that needs iterator storage then gets a heap buffer. The
// result of a Python __iter__ is returned as it is, without a check here that it is an iterator.
ko_obj_t ko_obj_instance_getiter(ko_obj_t self_in, ko_obj_iter_buf_t *iter_buf) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t dest[2];
    instance_lookup(self, KO_QSTR___iter__, SLOT_OFFSET(iter), dest);
    if (dest[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = self->subobj[0];
        ko_obj_assert_native_inited(sub);
        const ko_obj_type_t *t = ko_obj_get_type(sub);
        // With this flag alone the native object is its own iterator, so it is returned without
        // using a buffer.
        if ((t->flags & ITER_FLAGS_MASK) == KO_TYPE_FLAG_ITER_IS_ITERNEXT) {
            return sub;
        }
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj(ko_obj_iter_buf_t);
        }
        return ko_getiter(sub, iter_buf);
    }
    if (dest[0] == KO_OBJ_NULL) {
        return KO_OBJ_NULL;
    }
    return call_dest(dest, 0, 0, nullptr);
}

static ko_int_t instance_get_buffer(ko_obj_t self_in, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_t dest[2];
    // There is no Python method name for the buffer operation, so the null name is passed and the
    // slot offset carries the request.
    instance_lookup(self, KO_QSTRnull, SLOT_OFFSET(buffer), dest);
    if (dest[0] == KO_OBJ_SENTINEL) {
        ko_obj_t sub = self->subobj[0];
        ko_obj_assert_native_inited(sub);
        const ko_obj_type_t *t = ko_obj_get_type(sub);
        if (KO_OBJ_TYPE_HAS_SLOT(t, buffer)) {
            return KO_OBJ_TYPE_GET_SLOT(t, buffer)(sub, bufinfo, flags);
        }
    }
    // A nonzero result reports that no buffer is available; bufinfo has not been filled in.
    return 1;
}

// Attribute names that never fall back to __getattr__.
static bool is_getattr_exempt(qstr attr) {
    // These names are probed by the runtime on ordinary values, for example in
    // needs_special_accessors. A catch-all __getattr__ answering them would make such an object
    // look like a descriptor; and exempting __getattr__ itself stops a missing one from being
    // searched through itself.
    return attr == KO_QSTR___getattr__ || attr == KO_QSTR___get__ || attr == KO_QSTR___set__ ||
           attr == KO_QSTR___delete__ || attr == KO_QSTR___set_name__ ||
           attr == KO_QSTR___setattr__ || attr == KO_QSTR___delattr__;
}

// Returns a read-only snapshot: later changes to the source do not show in it, and it cannot be
// used to change the source. The map is marked fixed after the copy, because the stores need it
// writable.
static ko_obj_t fixed_copy_of_map(const ko_map_t *src) {
    ko_obj_t d = ko_obj_new_dict(src->used);
    for (size_t i = 0; i < src->alloc; i++) {
        if (ko_map_slot_is_filled(src, i)) {
            ko_obj_dict_store(d, src->table[i].key, src->table[i].value);
        }
    }
    ((ko_obj_dict_t *)KO_OBJ_TO_PTR(d))->map.is_fixed = 1;
    return d;
}

static void instance_load_not_member(ko_obj_instance_t *self, qstr attr, ko_obj_t *dest);

static void instance_load_attr(ko_obj_instance_t *self, qstr attr, ko_obj_t *dest) {
    // The instance's own members come first, so an entry there hides one of the same name in the
    // class, and the usual attribute read ends after one map lookup.
    ko_map_elem_t *elem = ko_map_lookup(&self->members, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    instance_load_not_member(self, attr, dest);
}

// Entry point for callers that have already searched the members; it repeats no search there, so
// calling it first would miss the instance's own values.
void ko_obj_instance_load_not_member(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    instance_load_not_member((ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in), attr, dest);
}

// The load of a name the instance's members do not have.
static void instance_load_not_member(ko_obj_instance_t *self, qstr attr, ko_obj_t *dest) {
    if (attr == KO_QSTR___dict__) {
        dest[0] = fixed_copy_of_map(&self->members);
        return;
    }
    // Found members go through locals first: a getter that raises must leave dest untouched, so
    // that a caller catching AttributeError sees the attribute as missing.
    ko_obj_t found[2];
    instance_lookup(self, attr, 0, found);
    ko_obj_t member = found[0];
    if (member != KO_OBJ_NULL) {
        // Without the flag no class in the hierarchy was recorded as holding a property or
        // descriptor, so the member is returned as found and the __get__ probe is saved.
        if (self->base.type->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
            if (ko_obj_is_exact_type(member, &ko_type_property)) {
                ko_obj_t getter = ((ko_obj_property_t *)KO_OBJ_TO_PTR(member))->proxy[0];
                if (getter == ko_const_none) {
                    ko_raise_AttributeError(KO_ERROR_TEXT("unreadable attribute"));
                }
                // The getter's result is the finished attribute value, so the self entry is
                // cleared; otherwise the caller would treat the value as a method and pass self to
                // it.
                found[0] = ko_call_function_1(getter, KO_OBJ_FROM_PTR(self));
                found[1] = KO_OBJ_NULL;
            } else {
                ko_obj_t get[2];
                ko_load_method_maybe(member, KO_QSTR___get__, get);
                if (get[0] != KO_OBJ_NULL) {
                    // __get__ receives the instance and its class, as the descriptor protocol
                    // requires.
                    ko_obj_t args[2] = {KO_OBJ_FROM_PTR(self), KO_OBJ_FROM_PTR(self->base.type)};
                    found[0] = call_dest(get, 2, 0, args);
                    found[1] = KO_OBJ_NULL;
                }
            }
        }
        dest[0] = found[0];
        dest[1] = found[1];
        return;
    }
    // Reached when neither the members nor the classes have the name. If there is no __getattr__
    // either, dest stays untouched, which is how the caller learns that the attribute is missing.
    if (!is_getattr_exempt(attr)) {
        ko_obj_t ga[2];
        instance_lookup(self, KO_QSTR___getattr__, 0, ga);
        if (ga[0] != KO_OBJ_NULL) {
            ko_obj_t name = KO_OBJ_NEW_QSTR(attr);
            dest[0] = call_dest(ga, 1, 0, &name);
            dest[1] = KO_OBJ_NULL;
        }
    }
}

// Store (value) or delete (value null); true on success.
static bool instance_store_attr(ko_obj_instance_t *self, qstr attr, ko_obj_t value) {
    // The order decides who handles the write: exception fields, then a property or descriptor in
    // the class, then __setattr__ or __delattr__, and last the members map.
    ko_obj_t self_obj = KO_OBJ_FROM_PTR(self);
    if ((attr == KO_QSTR___cause__ || attr == KO_QSTR___context__ ||
         attr == KO_QSTR___suppress_context__ || attr == KO_QSTR___traceback__) &&
        native_base_of(self->base.type) != nullptr &&
        ko_obj_is_native_exception_instance(self->subobj[0])) {
        // On a Python subclass these are ordinary attributes: any value is kept in the members
        // and read back from there (the printer reads them by attribute lookup too). A value the
        // native exception can hold is copied into it as well, so that a cause still suppresses
        // the context and the traceback module sees the chain.
        if (ko_obj_exception_field_accepts(attr, value)) {
            ko_store_attr(self->subobj[0], attr, value);
        }
        if (value != KO_OBJ_NULL) {
            ko_map_lookup(&self->members, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        } else {
            ko_map_lookup(&self->members, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
        return true;
    }
    // The flag guards both the descriptor search and the attribute hooks; without it a store goes
    // straight to the members.
    if (self->base.type->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
        ko_obj_t member[2];
        instance_lookup(self, attr, 0, member);
        if (member[0] != KO_OBJ_NULL) {
            if (ko_obj_is_exact_type(member[0], &ko_type_property)) {
                const ko_obj_t *proxy = ((ko_obj_property_t *)KO_OBJ_TO_PTR(member[0]))->proxy;
                if (value != KO_OBJ_NULL) {
                    // A property without a setter or deleter refuses the operation; false leaves
                    // dest[0] set in ko_obj_instance_attr, which marks the failure.
                    if (proxy[1] == ko_const_none) {
                        return false;
                    }
                    ko_call_function_2(proxy[1], self_obj, value);
                } else {
                    if (proxy[2] == ko_const_none) {
                        return false;
                    }
                    ko_call_function_1(proxy[2], self_obj);
                }
                return true;
            }
            // A descriptor takes over the write just when it has the matching method. One with
            // only __get__ falls through, so the value lands in the members and hides it on later
            // reads.
            ko_obj_t m[2];
            ko_load_method_maybe(member[0], value != KO_OBJ_NULL ? KO_QSTR___set__ : KO_QSTR___delete__,
                                 m);
            if (m[0] != KO_OBJ_NULL) {
                ko_obj_t args[2] = {self_obj, value};
                call_dest(m, value != KO_OBJ_NULL ? 2 : 1, 0, args);
                return true;
            }
        }
        ko_obj_t m[2];
        // The search does not reach object, so a hit is a hook defined by a class, not the
        // default. Such a hook can store through super().__setattr__, which writes the members
        // directly and so does not come back here.
        instance_lookup(self, value != KO_OBJ_NULL ? KO_QSTR___setattr__ : KO_QSTR___delattr__, 0, m);
        if (m[0] != KO_OBJ_NULL) {
            ko_obj_t args[2] = {KO_OBJ_NEW_QSTR(attr), value};
            call_dest(m, value != KO_OBJ_NULL ? 2 : 1, 0, args);
            return true;
        }
    }
    if (value != KO_OBJ_NULL) {
        // The name is noted before the value becomes visible in the members, as object___setattr__
        // does too.
        ko_member_name_note(attr);
        ko_map_lookup(&self->members, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        return true;
    }
    // Deleting a name that is not there gives false, so the caller can report the missing
    // attribute.
    return ko_map_lookup(&self->members, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
}

void ko_obj_instance_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    ko_obj_instance_t *self = (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
    // dest is both request and answer: a null dest[0] asks for a load, otherwise dest[1] is the
    // value to store, or null to delete. Success of a store or delete is signalled by setting
    // dest[0] to null; leaving it set means failure.
    if (dest[0] == KO_OBJ_NULL) {
        instance_load_attr(self, attr, dest);
    } else if (instance_store_attr(self, attr, dest[1])) {
        dest[0] = KO_OBJ_NULL;
    }
}

// ---- Classes as objects ---------------------------------------------------------------------------

// True when storing this entry into a class requires the special-accessor flag.
static bool needs_special_accessors(ko_obj_t key, ko_obj_t value) {
    // The hooks are recognised by their key, whatever the value is, while properties and
    // descriptors are recognised by the value.
    if (key == KO_OBJ_NEW_QSTR(KO_QSTR___setattr__) || key == KO_OBJ_NEW_QSTR(KO_QSTR___delattr__)) {
        return true;
    }
    if (ko_obj_is_exact_type(value, &ko_type_property)) {
        return true;
    }
    static const uint16_t names[] = {KO_QSTR___get__, KO_QSTR___set__, KO_QSTR___delete__};
    for (uint16_t q : names) {
        ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
        // The values are arbitrary objects from a class body, so the probe uses the protected form
        // of the method load. One method of the three is enough.
        ko_load_method_protected(value, q, dest, true);
        if (dest[0] != KO_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

static void type_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const ko_obj_type_t *self = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    ko_printf(print, "<class '%q'>", (qstr)self->name);
}

// Builds a class from its name, a tuple of bases and its dict. The dict is used directly, not
// copied, and a __new__ function in it is replaced by a static method. The checks of the bases
// come before allocation, while the layout check needs the finished parent link and so runs later.
ko_obj_t ko_obj_new_type(qstr name, ko_obj_t bases_tuple, ko_obj_t locals_dict) {
    if (!ko_obj_is_type(bases_tuple, &ko_type_tuple) || !ko_obj_is_dict_or_ordereddict(locals_dict)) {
        raise_bare(&ko_type_TypeError);
    }
    size_t n_bases;
    ko_obj_t *bases;
    ko_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t base_flags = 0;
    for (size_t i = 0; i < n_bases; i++) {
        if (!is_class(bases[i])) {
            raise_bare(&ko_type_TypeError);
        }
        const ko_obj_type_t *t = (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[i]);
        // A type without a constructor could not build the native part of an instance, so it
        // cannot be a base.
        if (!KO_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                                    (qstr)t->name);
        }
        if (is_runtime_class(t)) {
            // Marks the base so that type_attr refuses to add the first special accessor to it
            // later: the subclass copies that flag once, below, and would not notice the change.
            writable_type(t)->flags |= KO_TYPE_FLAG_IS_SUBCLASSED;
        }
        base_flags |= t->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }

    // Room is reserved for every slot kind, so the indexes assigned below are the same for each
    // run-time class and the optional slots can be left at 0.
    size_t bytes = sizeof(ko_obj_type_t) + KO_TYPE_NUM_SLOTS * sizeof(ko_type_slot_u);
    ko_obj_type_t *o = (ko_obj_type_t *)ko_obj_malloc_helper(bytes, &ko_type_type);
    // The clear starts after the object header, which already holds the type pointer; the zeros
    // make all slot indexes absent until they are set.
    memset((char *)o + sizeof(ko_obj_base_t), 0, bytes - sizeof(ko_obj_base_t));
    o->flags = KO_TYPE_FLAG_INSTANCE_TYPE | KO_TYPE_FLAG_EQ_NOT_REFLEXIVE |
               KO_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KO_TYPE_FLAG_EQ_HAS_NEQ_TEST | base_flags;
    o->name = (uint16_t)name;
    // An index n refers to slots[n - 1], as in get_bases; each index below and its array position
    // must be kept in step.
    o->slot_index_make_new = 1;
    o->slots[0].make_new = ko_obj_instance_make_new;
    o->slot_index_print = 2;
    o->slots[1].print = instance_print;
    o->slot_index_call = 3;
    o->slots[2].call = ko_obj_instance_call;
    o->slot_index_unary_op = 4;
    o->slots[3].unary_op = instance_unary_op;
    o->slot_index_binary_op = 5;
    o->slots[4].binary_op = instance_binary_op;
    o->slot_index_attr = 6;
    o->slots[5].attr = ko_obj_instance_attr;
    o->slot_index_subscr = 7;
    o->slots[6].subscr = instance_subscr;
    o->slot_index_iter = 8;
    o->slots[7].iter = (const void *)ko_obj_instance_getiter;
    o->slot_index_buffer = 9;
    o->slots[8].buffer = instance_get_buffer;
    o->slot_index_locals_dict = 10;
    o->slots[9].locals_dict = (const ko_obj_dict_t *)KO_OBJ_TO_PTR(locals_dict);
    // Attribute sites remember where names were found along classes; a new class may sit
    // where a dead one was, and its dict changes must reach them.
    ko_map_watch(&((ko_obj_dict_t *)KO_OBJ_TO_PTR(locals_dict))->map);
    ko_map_watched_changed();
    if (n_bases != 0) {
        o->slot_index_parent = 11;
        // One base is stored bare and several as the original tuple, which is the form get_bases
        // decodes. With no base the index stays 0.
        o->slots[10].parent = n_bases == 1 ? KO_OBJ_TO_PTR(bases[0]) : KO_OBJ_TO_PTR(bases_tuple);
        const ko_obj_type_t *first = (const ko_obj_type_t *)KO_OBJ_TO_PTR(bases[0]);
        // The protocol slot is taken from the first base alone; the other bases do not contribute
        // one.
        if (KO_OBJ_TYPE_HAS_SLOT(first, protocol)) {
            o->slot_index_protocol = 12;
            o->slots[11].protocol = KO_OBJ_TYPE_GET_SLOT(first, protocol);
        }
    }

    // Entries needing special accessors, and the __set_name__ hooks to run.
    ko_map_t *locals_map = &((ko_obj_dict_t *)KO_OBJ_TO_PTR(locals_dict))->map;
    ko_obj_t set_names = KO_OBJ_NULL;
    for (size_t i = 0; i < locals_map->alloc; i++) {
        if (!ko_map_slot_is_filled(locals_map, i)) {
            continue;
        }
        ko_obj_t key = locals_map->table[i].key;
        ko_obj_t value = locals_map->table[i].value;
        // The flag is tested first, so the costly probing of values stops as soon as one entry has
        // set it or a base has passed it on.
        if (!(o->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && needs_special_accessors(key, value)) {
            o->flags |= KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
        ko_load_method_protected(value, KO_QSTR___set_name__, dest, true);
        if (dest[0] != KO_OBJ_NULL) {
            // Hooks are collected now and run at the end, when the class is complete. The list
            // holds pairs, callable then attribute name, and is created just when a hook is found.
            if (set_names == KO_OBJ_NULL) {
                set_names = ko_obj_new_list(0, nullptr);
            }
            // A method and its self are packed into one bound object, so that each hook takes a
            // single list entry.
            ko_obj_list_append(set_names, dest[1] != KO_OBJ_NULL ? ko_obj_new_bound_meth(dest[0], dest[1])
                                                                 : dest[0]);
            ko_obj_list_append(set_names, key);
        }
    }

    const ko_obj_type_t *native_base = nullptr;
    // An instance has one native part and subobj[0] is used for it throughout, so two native bases
    // cannot be combined. This is checked before any __set_name__ hook runs.
    if (instance_count_native_bases(o, &native_base) > 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    ko_map_elem_t *elem = ko_map_lookup(locals_map, KO_OBJ_NEW_QSTR(KO_QSTR___new__), KO_MAP_LOOKUP);
    // A plain function named __new__ becomes a static method here, because
    // ko_obj_instance_make_new passes the class explicitly; bound as a method, it would get a
    // wrong first argument. Values already wrapped are left alone.
    if (elem != nullptr && KO_OBJ_IS_OBJ(elem->value) &&
        ko_obj_get_type(elem->value)->name == KO_QSTR_function) {
        ko_obj_static_class_method_t *sm =
            ko_obj_malloc(ko_obj_static_class_method_t, &ko_type_staticmethod);
        sm->fun = elem->value;
        elem->value = KO_OBJ_FROM_PTR(sm);
    }

    if (set_names != KO_OBJ_NULL) {
        size_t n;
        ko_obj_t *items;
        ko_obj_list_get(set_names, &n, &items);
        // Steps through the pairs and calls each hook with the new class and the name its value
        // was stored under.
        for (size_t i = 0; i + 1 < n; i += 2) {
            ko_call_function_2(items[i], KO_OBJ_FROM_PTR(o), items[i + 1]);
            ko_obj_list_get(set_names, &n, &items);
        }
    }
    return KO_OBJ_FROM_PTR(o);
}

// With one argument type reports the class of an object; with three it creates a class from name,
// bases and dict. Two arguments pass the range check and are rejected separately.
static ko_obj_t type_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw,
                              const ko_obj_t *args) {
    (void)type_in;
    ko_arg_check_num(n_args, n_kw, 1, 3, false);
    if (n_args == 1) {
        return KO_OBJ_FROM_PTR(ko_obj_get_type(args[0]));
    }
    if (n_args != 3) {
        ko_raise_TypeError(KO_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    if (!KO_OBJ_IS_QSTR(args[0]) && !ko_obj_is_type(args[0], &ko_type_str)) {
        raise_bare(&ko_type_TypeError);
    }
    return ko_obj_new_type(ko_obj_str_get_qstr(args[0]), args[1], args[2]);
}

static ko_obj_t type_call(ko_obj_t self_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_type_t *self = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    if (!KO_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("can't create '%q' instances"), (qstr)self->name);
    }
    // Calling a class runs its own constructor slot, which is ko_obj_instance_make_new for
    // run-time classes and the native constructor for built-in ones.
    return KO_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

static void type_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    const ko_obj_type_t *self = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self_in);
    // The same request and answer convention as ko_obj_instance_attr: a null dest[0] asks for a
    // load, and a store or delete clears it on success.
    if (dest[0] == KO_OBJ_NULL) {
        if (attr == KO_QSTR___name__) {
            dest[0] = KO_OBJ_NEW_QSTR(self->name);
            return;
        }
        if (attr == KO_QSTR___dict__) {
            if (!KO_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
                dest[0] = ko_obj_new_dict(0);
                return;
            }
            const ko_obj_dict_t *d = KO_OBJ_TYPE_GET_SLOT(self, locals_dict);
            // A fixed dict cannot be changed through the result and is returned directly; a
            // writable one is copied, so that writes cannot bypass the flag checks below.
            dest[0] = d->map.is_fixed ? KO_OBJ_FROM_PTR(d) : fixed_copy_of_map(&d->map);
            return;
        }
        if (attr == KO_QSTR___bases__) {
            if (self == &ko_type_object) {
                dest[0] = ko_const_empty_tuple;
                return;
            }
            size_t n;
            const ko_obj_t *bases;
            get_bases(self, &n, &bases);
            // A class without a recorded parent reports (object,), although the link itself is not
            // stored.
            if (n == 0) {
                ko_obj_t obj = KO_OBJ_FROM_PTR(&ko_type_object);
                dest[0] = ko_obj_new_tuple(1, &obj);
            } else if (n == 1) {
                dest[0] = ko_obj_new_tuple(1, bases);
            } else {
                // Several bases are already stored as a tuple, so that object is returned without
                // a copy.
                dest[0] = KO_OBJ_FROM_PTR(self->slots[self->slot_index_parent - 1].parent);
            }
            return;
        }
        // The class travels in the obj field and is_type keeps the search from treating it as an
        // instance. Properties and descriptors are therefore returned without running their
        // getters.
        class_lookup_data lookup = {(ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in), attr, 0, dest, true};
        ko_obj_class_lookup(&lookup, self);
        return;
    }
    // Store or delete into the class dict.
    if (!KO_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    ko_obj_dict_t *d = const_cast<ko_obj_dict_t *>(KO_OBJ_TYPE_GET_SLOT(self, locals_dict));
    // Native types keep their members in fixed dicts; returning with dest[0] still set reports
    // that the store failed.
    if (d->map.is_fixed) {
        return;
    }
    ko_obj_t key = KO_OBJ_NEW_QSTR(attr);
    ko_obj_t value = dest[1];
    if (value != KO_OBJ_NULL) {
        if (!(self->flags & KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && needs_special_accessors(key, value)) {
            // Subclasses copied the flag when they were created, so setting it now would leave
            // their instances ignoring the new property or hook. Replacing or adding ordinary
            // members stays possible.
            if (self->flags & KO_TYPE_FLAG_IS_SUBCLASSED) {
                ko_raise_AttributeError(
                    KO_ERROR_TEXT("can't add special method to already-subclassed class"));
            }
            writable_type(self)->flags |= KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        ko_map_lookup(&d->map, key, KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        dest[0] = KO_OBJ_NULL;
    } else if (ko_map_lookup(&d->map, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
        // Deleting a property or hook leaves the special-accessor flag set; lookups then do the
        // extra checks but give the same results.
        dest[0] = KO_OBJ_NULL;
    }
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_type, KO_QSTR_type, KO_TYPE_FLAG_NONE,
                         make_new, type_make_new,
                         print, type_print,
                         call, type_call,
                         attr, type_attr);

// ---- The class statement --------------------------------------------------------------------------

namespace {
// Puts the enclosing locals back when the class body raises.
struct saved_locals_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node's address
    // The dict to reinstate, which must be saved before the class body's own dict is installed.
    ko_obj_dict_t *locals;
};
void restore_locals(void *ctx) { ko_locals_set(((saved_locals_t *)ctx)->locals); }
}  // namespace

// Receives the class body as a function, the class name, and then the bases. The body runs with a
// new dict as its locals, and the names it binds there become the members of the class.
static ko_obj_t builtin___build_class__(size_t n_args, const ko_obj_t *args) {
    ko_obj_t body = args[0];
    ko_obj_t name = args[1];

    saved_locals_t saved;
    saved.locals = ko_locals_get();
    // Registered before the locals are switched, so an exception from the body cannot leave the
    // class dict in place as the locals.
    nlr_push_jump_callback(&saved.node, restore_locals);
    ko_obj_t class_locals = ko_obj_new_dict(0);
    ko_locals_set((ko_obj_dict_t *)KO_OBJ_TO_PTR(class_locals));
    ko_obj_t cell = ko_call_function_0(body);
    // The true argument also runs the callback on the normal path, so the enclosing locals are
    // back before the class is created.
    nlr_pop_jump_callback(true);

    // The metaclass is the type of the first base, or type when there are no bases; the other
    // bases are not consulted.
    ko_obj_t meta = n_args == 2 ? KO_OBJ_FROM_PTR(&ko_type_type)
                                : KO_OBJ_FROM_PTR(ko_obj_get_type(args[2]));
    ko_obj_t meta_args[3] = {name, ko_obj_new_tuple(n_args - 2, args + 2), class_locals};
    ko_obj_t new_class = ko_call_function_n_kw(meta, 3, 0, meta_args);
    // The body returns a cell when its methods refer to the class, as super() without arguments
    // does. It can be filled just now, since the class did not exist while the body ran.
    if (ko_obj_is_exact_type(cell, &ko_type_cell)) {
        ko_obj_cell_set(cell, new_class);
    }
    return new_class;
}
KO_DEFINE_CONST_FUN_OBJ_VAR(ko_builtin___build_class___obj, 2, builtin___build_class__);

// ---- super ------------------------------------------------------------------------------------------

static void super_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_obj_super_t *self = (ko_obj_super_t *)KO_OBJ_TO_PTR(self_in);
    ko_print_str(print, "<super: ");
    ko_obj_print_helper(print, self->type, PRINT_STR);
    ko_print_str(print, ", ");
    ko_obj_print_helper(print, self->obj, PRINT_REPR);
    ko_print_str(print, ">");
}

static ko_obj_t super_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw,
                               const ko_obj_t *args) {
    (void)type_in;
    ko_arg_check_num(n_args, n_kw, 2, 2, false);
    // The object may be an instance or, as in class methods and __new__, a class. In both cases
    // its class must derive from the first argument, or TypeError is raised.
    if (!is_class(args[0])) {
        ko_raise_TypeError(KO_ERROR_TEXT("first argument to super() must be type"));
    }
    ko_obj_t t = is_class(args[1]) ? args[1] : KO_OBJ_FROM_PTR(ko_obj_get_type(args[1]));
    if (!ko_obj_is_subclass_fast(t, args[0])) {
        raise_bare(&ko_type_TypeError);
    }
    ko_obj_super_t *o = ko_obj_malloc(ko_obj_super_t, &ko_type_super);
    o->type = args[0];
    o->obj = args[1];
    return KO_OBJ_FROM_PTR(o);
}

static void super_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // only loads
    }
    ko_obj_super_t *self = (ko_obj_super_t *)KO_OBJ_TO_PTR(self_in);
    const ko_obj_type_t *type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(self->type);
    bool obj_is_class = is_class(self->obj);
    // Searched into a local pair: dest is written only once the value is known.
    ko_obj_t found[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    // For __init__ on an instance the make_new offset is used, so that a native base answers with
    // the sentinel instead of being searched for a method. Other names are searched by name alone.
    class_lookup_data lookup = {(ko_obj_instance_t *)KO_OBJ_TO_PTR(self->obj), attr,
                                attr == KO_QSTR___init__ && !obj_is_class ? SLOT_OFFSET(make_new) : 0,
                                found, obj_is_class};
    // Instances of native types reach here only through their own class: nothing to search.
    if (!obj_is_class && !is_runtime_class(ko_obj_get_type(self->obj))) {
        lookup.obj = nullptr;
    }
    size_t n;
    const ko_obj_t *bases;
    get_bases(type, &n, &bases);
    // The search starts at the bases of the given class and not at the class itself, so super(B,
    // x) cannot find B's own method again.
    for (size_t i = 0; i < n; i++) {
        if (bases[i] == KO_OBJ_FROM_PTR(&ko_type_object)) {
            continue;
        }
        ko_obj_class_lookup(&lookup, (const ko_obj_type_t *)bases[i]);
        if (found[0] != KO_OBJ_NULL) {
            break;
        }
    }
    if (found[0] == KO_OBJ_SENTINEL) {
        // A native base constructs through its type, so __init__ becomes the wrapper paired with
        // the instance; calling it builds the native part.
        dest[0] = NATIVE_PLACEHOLDER;
        dest[1] = self->obj;
        return;
    }
    if (found[0] == KO_OBJ_NULL) {
        // The offset must be cleared first: object has a make_new slot too, and with the offset
        // still set its search would give the sentinel instead of object's __init__.
        lookup.slot_offset = 0;
        ko_obj_class_lookup(&lookup, &ko_type_object);
    }
    // Nothing found leaves dest null. For a class the member is handed out as it is, without
    // running property getters or __get__.
    if (found[0] == KO_OBJ_NULL || obj_is_class) {
        dest[0] = found[0];
        dest[1] = found[1];
        return;
    }
    if (ko_obj_is_exact_type(found[0], &ko_type_property)) {
        ko_obj_t getter = ((ko_obj_property_t *)KO_OBJ_TO_PTR(found[0]))->proxy[0];
        if (getter == ko_const_none) {
            ko_raise_AttributeError(KO_ERROR_TEXT("unreadable attribute"));
        }
        // The getter gets the original instance, not the super object, so it sees the instance's
        // own attributes.
        dest[0] = ko_call_function_1(getter, self->obj);
        return;
    }
    ko_obj_t get[2];
    ko_load_method_maybe(found[0], KO_QSTR___get__, get);
    if (get[0] != KO_OBJ_NULL) {
        // The class passed to __get__ is that of the instance, not the one given to super.
        ko_obj_t args[2] = {self->obj, KO_OBJ_FROM_PTR(ko_obj_get_type(self->obj))};
        dest[0] = call_dest(get, 2, 0, args);
        return;
    }
    dest[0] = found[0];
    dest[1] = found[1];
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_super, KO_QSTR_super, KO_TYPE_FLAG_NONE,
                         make_new, super_make_new,
                         print, super_print,
                         attr, super_attr);

void ko_load_super_method(qstr attr, ko_obj_t *dest) {
    // On entry dest[1] is the class and dest[2] the object, so dest needs at least three entries.
    // They are copied before the load overwrites dest with the method pair. The super object lives
    // on the stack, and super_attr puts the original object in the result, not this temporary.
    ko_obj_super_t sup = {{&ko_type_super}, dest[1], dest[2]};
    ko_load_method(KO_OBJ_FROM_PTR(&sup), attr, dest);
}

// ---- staticmethod, classmethod, property ------------------------------------------------------------

static ko_obj_t static_class_method_make_new(const ko_obj_type_t *self, size_t n_args, size_t n_kw,
                                             const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    // Both wrappers share this layout and constructor; the type passed in is what separates a
    // static method from a class method.
    ko_obj_static_class_method_t *o = ko_obj_malloc(ko_obj_static_class_method_t, self);
    o->fun = args[0];
    return KO_OBJ_FROM_PTR(o);
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_staticmethod, KO_QSTR_staticmethod, KO_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_classmethod, KO_QSTR_classmethod, KO_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);

static ko_obj_t property_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const ko_obj_t *args) {
    // The order here matches the allowed_args entries, and the first three go to proxy[0],
    // proxy[1] and proxy[2], the positions the attribute code reads. None marks a missing
    // accessor. doc is accepted but not stored.
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_doc, KO_ARG_OBJ, {.u_obj = ko_const_none}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, args, allowed_args, vals);
    ko_obj_property_t *o = ko_obj_malloc(ko_obj_property_t, type);
    o->proxy[0] = vals[ARG_fget].u_obj;
    o->proxy[1] = vals[ARG_fset].u_obj;
    o->proxy[2] = vals[ARG_fdel].u_obj;
    return KO_OBJ_FROM_PTR(o);
}

// Returns a changed copy and leaves the original property as it was. With @x.setter, proxy[1] is
// replaced while the getter and deleter are carried over.
static ko_obj_t property_replace(ko_obj_t self_in, size_t index, ko_obj_t fun) {
    ko_obj_property_t *o = ko_obj_malloc(ko_obj_property_t, &ko_type_property);
    memcpy(o->proxy, ((ko_obj_property_t *)KO_OBJ_TO_PTR(self_in))->proxy, sizeof o->proxy);
    o->proxy[index] = fun;
    return KO_OBJ_FROM_PTR(o);
}
static ko_obj_t property_getter(ko_obj_t self, ko_obj_t fun) { return property_replace(self, 0, fun); }
static ko_obj_t property_setter(ko_obj_t self, ko_obj_t fun) { return property_replace(self, 1, fun); }
static ko_obj_t property_deleter(ko_obj_t self, ko_obj_t fun) { return property_replace(self, 2, fun); }
static KO_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
static KO_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
static KO_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const ko_rom_map_elem_t property_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_getter), KO_ROM_PTR(&property_getter_obj)},
    {KO_ROM_QSTR(KO_QSTR_setter), KO_ROM_PTR(&property_setter_obj)},
    {KO_ROM_QSTR(KO_QSTR_deleter), KO_ROM_PTR(&property_deleter_obj)},
};
static KO_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_property, KO_QSTR_property, KO_TYPE_FLAG_NONE,
                         make_new, property_make_new,
                         locals_dict, &property_locals_dict);

// ---- object -------------------------------------------------------------------------------------

static ko_obj_t object_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw,
                                const ko_obj_t *args) {
    (void)args;
    // object takes no arguments, and the result is a bare header without members or a native part.
    ko_arg_check_num(n_args, n_kw, 0, 0, false);
    ko_obj_base_t *o = ko_obj_malloc(ko_obj_base_t, type);
    return KO_OBJ_FROM_PTR(o);
}

static void object_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<%q object at %p>", (qstr)ko_obj_get_type(self_in)->name, self_in);
}

// Does nothing, but gives super().__init__() something to call when no base defines an __init__.
// It accepts self alone, so extra arguments are an error.
static ko_obj_t object___init__(ko_obj_t self) {
    (void)self;
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static ko_obj_t object___new__(ko_obj_t cls) {
    // Only run-time classes have the instance layout that ko_obj_new_instance creates, so native
    // types are refused.
    if (!is_class(cls) || !is_runtime_class((const ko_obj_type_t *)KO_OBJ_TO_PTR(cls))) {
        ko_raise_TypeError(KO_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const ko_obj_type_t *native_base;
    // The native base is not needed here; the instance leaves with its placeholder, and
    // ko_obj_instance_make_new completes it after __init__.
    return KO_OBJ_FROM_PTR(ko_obj_new_instance((const ko_obj_type_t *)KO_OBJ_TO_PTR(cls), &native_base));
}
static KO_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
// Wrapped as a static method, like a __new__ written in Python, because callers pass the class
// explicitly.
static const ko_obj_static_class_method_t object___new___obj = {{&ko_type_staticmethod},
                                                                 KO_OBJ_FROM_PTR(&object___new___fun_obj)};

// Guards the cast to the instance layout, whose members map the two callers change directly.
static ko_obj_instance_t *check_user_instance(ko_obj_t self_in, ko_obj_t name) {
    if (!is_runtime_class(ko_obj_get_type(self_in))) {
        ko_raise_TypeError(KO_ERROR_TEXT("arg must be user-type"));
    }
    if (!KO_OBJ_IS_QSTR(name) && !ko_obj_is_type(name, &ko_type_str)) {
        raise_bare(&ko_type_TypeError);
    }
    return (ko_obj_instance_t *)KO_OBJ_TO_PTR(self_in);
}

static ko_obj_t object___setattr__(ko_obj_t self_in, ko_obj_t name, ko_obj_t value) {
    ko_obj_instance_t *self = check_user_instance(self_in, name);
    qstr attr = ko_obj_str_get_qstr(name);
    ko_member_name_note(attr);
    // Writes straight into the members, past properties, descriptors and user hooks. That is what
    // lets a user __setattr__ store a value through super() without calling itself.
    ko_map_lookup(&self->members, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static ko_obj_t object___delattr__(ko_obj_t self_in, ko_obj_t name) {
    ko_obj_instance_t *self = check_user_instance(self_in, name);
    ko_obj_t key = KO_OBJ_NEW_QSTR(ko_obj_str_get_qstr(name));
    // Removes just the instance's own entry; a member of the same name in the class is not
    // affected, and a missing name raises AttributeError.
    if (ko_map_lookup(&self->members, key, KO_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        ko_raise_AttributeError(KO_ERROR_TEXT("no such attribute"));
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const ko_rom_map_elem_t object_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR___init__), KO_ROM_PTR(&object___init___obj)},
    {KO_ROM_QSTR(KO_QSTR___new__), KO_ROM_PTR(&object___new___obj)},
    {KO_ROM_QSTR(KO_QSTR___setattr__), KO_ROM_PTR(&object___setattr___obj)},
    {KO_ROM_QSTR(KO_QSTR___delattr__), KO_ROM_PTR(&object___delattr___obj)},
};
static KO_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_object, KO_QSTR_object, KO_TYPE_FLAG_NONE,
                         make_new, object_make_new,
                         print, object_print,
                         locals_dict, &object_locals_dict);

// ---- isinstance and issubclass ------------------------------------------------------------------

bool ko_obj_is_subclass_fast(ko_const_obj_t object, ko_const_obj_t classinfo) {
    for (;;) {
        // Identity is tested before anything else, so a class counts as its own subclass. An
        // object that is not a class otherwise gives false and no error.
        if (object == classinfo) {
            return true;
        }
        if (!is_class(object)) {
            return false;
        }
        size_t n;
        const ko_obj_t *bases;
        get_bases((const ko_obj_type_t *)object, &n, &bases);
        // Object is not recorded as a base when a class names none, so this search answers false
        // for such a class and object. Code that needs the Python answer has to treat object
        // separately, as ko_obj_is_subclass does.
        if (n == 0) {
            return false;
        }
        for (size_t i = 0; i + 1 < n; i++) {
            if (ko_obj_is_subclass_fast(bases[i], classinfo)) {
                return true;
            }
        }
        // The last base continues in the loop, so just multiple inheritance costs recursion.
        object = bases[n - 1];
    }
}

static ko_obj_t ko_obj_is_subclass(ko_obj_t object, ko_obj_t classinfo) {
    size_t len;
    ko_obj_t *items;
    if (is_class(classinfo)) {
        len = 1;
        // A single class is viewed as an array of one, so both forms of classinfo share the loop
        // below; an empty tuple gives false.
        items = &classinfo;
    } else if (ko_obj_is_type(classinfo, &ko_type_tuple)) {
        ko_obj_tuple_get(classinfo, &len, &items);
    } else {
        ko_raise_TypeError(KO_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; i++) {
        // Every class derives from object, yet the link may not be recorded, so that case is
        // answered before the search.
        if (items[i] == KO_OBJ_FROM_PTR(&ko_type_object) || ko_obj_is_subclass_fast(object, items[i])) {
            return ko_const_true;
        }
    }
    return ko_const_false;
}

static ko_obj_t builtin_issubclass(ko_obj_t object, ko_obj_t classinfo) {
    if (!is_class(object)) {
        ko_raise_TypeError(KO_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return ko_obj_is_subclass(object, classinfo);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_builtin_issubclass_obj, builtin_issubclass);

static ko_obj_t builtin_isinstance(ko_obj_t object, ko_obj_t classinfo) {
    // Uses the real type of the object, so isinstance and issubclass give consistent answers; the
    // object needs no check, since it may be of any type.
    return ko_obj_is_subclass(KO_OBJ_FROM_PTR(ko_obj_get_type(object)), classinfo);
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_builtin_isinstance_obj, builtin_isinstance);

// ---- Special-method names ---------------------------------------------------------------------------

const uint16_t ko_unary_op_method_name[KO_UNARY_OP_NUM] = {
    KO_QSTR___pos__,
    KO_QSTR___neg__,
    KO_QSTR___invert__,
    KO_QSTRnull,
    KO_QSTR___bool__,
    KO_QSTR___len__,
    KO_QSTR___hash__,
    KO_QSTR___abs__,
    KO_QSTR___int__,
    KO_QSTR___float__,
    KO_QSTR___complex__,
    KO_QSTRnull,
};

// Indexed directly by the operation number, so its order must match ko_binary_op_t: __iadd__ is at
// 14, __add__ at 27 and __radd__ at 42. A null name makes instance_binary_op report the operation
// as unsupported without a lookup, which among the in-place operations leaves just __iadd__ and
// __isub__ to be called by name.
const uint16_t ko_binary_op_method_name[KO_BINARY_OP_NUM] = {
    KO_QSTR___lt__,
    KO_QSTR___gt__,
    KO_QSTR___eq__,
    KO_QSTR___le__,
    KO_QSTR___ge__,
    KO_QSTR___ne__,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTR___iadd__,
    KO_QSTR___isub__,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTRnull,
    KO_QSTR___or__,
    KO_QSTR___xor__,
    KO_QSTR___and__,
    KO_QSTR___lshift__,
    KO_QSTR___rshift__,
    KO_QSTR___add__,
    KO_QSTR___sub__,
    KO_QSTR___mul__,
    KO_QSTR___matmul__,
    KO_QSTR___floordiv__,
    KO_QSTR___truediv__,
    KO_QSTR___mod__,
    KO_QSTR___pow__,
    KO_QSTR___divmod__,
    KO_QSTR___contains__,
    KO_QSTR___ror__,
    KO_QSTR___rxor__,
    KO_QSTR___rand__,
    KO_QSTR___rlshift__,
    KO_QSTR___rrshift__,
    KO_QSTR___radd__,
    KO_QSTR___rsub__,
    KO_QSTR___rmul__,
    KO_QSTR___rmatmul__,
    KO_QSTR___rfloordiv__,
    KO_QSTR___rtruediv__,
    KO_QSTR___rmod__,
    KO_QSTR___rpow__,
    KO_QSTRnull,
    KO_QSTRnull,
};
