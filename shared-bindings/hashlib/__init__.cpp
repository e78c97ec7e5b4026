// The hashlib module: sha1, sha256 and md5 hash objects with update, digest, hexdigest and copy,
// and new(name) to choose one by name.
#include <cstring>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-module/hashlib/digest.h"

// Gives Python incremental hash objects over the hashlib_init, hashlib_update and hashlib_final
// functions. The named constructors and new() end in hash_new, which sets up a context for the
// chosen algorithm and feeds it the first data, if given. Later data takes the same path through
// hash_feed, so both apply the same type rules. The algorithm number stored in the context then
// decides the digest length and the reported name. This declaration comes first because hash_new
// and hash_copy need the type's address before its definition at the end.
extern const ko_obj_type_t hashlib_hash_type;

namespace {

// The context is held by value, so one allocation carries the whole object. base has to stay
// first, since the runtime finds an object's type at its start.
struct hashlib_hash_obj_t {
    ko_obj_base_t base;
    hashlib_ctx_t ctx;
};

// Indexed by hashlib_algo_t, so the order must match that enum: hashlib_new turns an index into an
// algorithm, and hash_attr and hash_print go the other way.
const qstr ALGO_NAMES[] = {KO_QSTR_sha1, KO_QSTR_sha256, KO_QSTR_md5};

hashlib_hash_obj_t *as_hash(ko_obj_t o) { return (hashlib_hash_obj_t *)KO_OBJ_TO_PTR(o); }

// Text is refused before a buffer is asked for, so a str gets the message about encoding whatever
// the buffer call would do with it. Other objects without a readable buffer raise in
// ko_get_buffer_raise.
void hash_feed(hashlib_hash_obj_t *h, ko_obj_t data) {
    if (ko_obj_is_type(data, &ko_type_str)) {
        ko_raise_TypeError(KO_ERROR_TEXT("Strings must be encoded before hashing"));
    }
    ko_buffer_info_t buf;
    ko_get_buffer_raise(data, &buf, KO_BUFFER_READ);
    hashlib_update(&h->ctx, (const uint8_t *)buf.buf, buf.len);
}

ko_obj_t hash_new(hashlib_algo_t algo, ko_obj_t data) {
    hashlib_hash_obj_t *h = ko_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    hashlib_init(&h->ctx, algo);
    // Null means that no data was passed. An empty bytes object is not null and goes through
    // hash_feed with length 0.
    if (data != KO_OBJ_NULL) {
        hash_feed(h, data);
    }
    return KO_OBJ_FROM_PTR(h);
}

ko_obj_t hash_update(ko_obj_t self, ko_obj_t data) {
    hash_feed(as_hash(self), data);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(hash_update_obj, hash_update);

ko_obj_t hash_digest(ko_obj_t self) {
    // 32 bytes fit the longest digest, SHA-256. SHA-1 fills 20 and MD5 16, and the size lookup
    // below keeps the unused tail out of the result. An algorithm with a longer digest would need
    // bigger buffers here and in hash_hexdigest.
    uint8_t digest[32];
    hashlib_final(&as_hash(self)->ctx, digest);
    return ko_obj_new_bytes(digest, hashlib_digest_size((hashlib_algo_t)as_hash(self)->ctx.algo));
}
KO_DEFINE_CONST_FUN_OBJ_1(hash_digest_obj, hash_digest);

ko_obj_t hash_hexdigest(ko_obj_t self) {
    static const char HEX[] = "0123456789abcdef";
    uint8_t digest[32];
    char text[64];
    hashlib_final(&as_hash(self)->ctx, digest);
    size_t n = hashlib_digest_size((hashlib_algo_t)as_hash(self)->ctx.algo);
    // Writes two digits for a byte, high half first: 0xA7 gives HEX[10] and HEX[7], "a7". No
    // terminator is stored, as the string is made from its length, 40 characters for SHA-1.
    for (size_t i = 0; i < n; i++) {
        text[2 * i] = HEX[digest[i] >> 4];
        text[2 * i + 1] = HEX[digest[i] & 15];
    }
    return ko_obj_new_str(text, 2 * n);
}
KO_DEFINE_CONST_FUN_OBJ_1(hash_hexdigest_obj, hash_hexdigest);

ko_obj_t hash_copy(ko_obj_t self) {
    hashlib_hash_obj_t *h = ko_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    // Assigning the struct duplicates the running state, so the copy and the source can then be
    // fed different data, for instance after a common prefix.
    h->ctx = as_hash(self)->ctx;
    return KO_OBJ_FROM_PTR(h);
}
KO_DEFINE_CONST_FUN_OBJ_1(hash_copy_obj, hash_copy);

void hash_attr(ko_obj_t self, qstr attr, ko_obj_t *dest) {
    // A null dest[0] marks a load. Stores and deletes skip the block, so these three attributes
    // can't be set.
    if (dest[0] == KO_OBJ_NULL) {
        hashlib_algo_t algo = (hashlib_algo_t)as_hash(self)->ctx.algo;
        if (attr == KO_QSTR_name) {
            dest[0] = KO_OBJ_NEW_QSTR(ALGO_NAMES[algo]);
            return;
        }
        if (attr == KO_QSTR_digest_size) {
            dest[0] = KO_OBJ_NEW_SMALL_INT((ko_int_t)hashlib_digest_size(algo));
            return;
        }
        if (attr == KO_QSTR_block_size) {
            // 64 bytes is the block size of SHA-1, SHA-256 and MD5 alike, so no lookup by
            // algorithm is needed.
            dest[0] = KO_OBJ_NEW_SMALL_INT(64);
            return;
        }
    }
    // Tells the runtime to go on searching in the locals dict. Without it update, digest,
    // hexdigest and copy would not be found, because a type with an attr handler is asked here
    // first.
    dest[1] = KO_OBJ_SENTINEL;
}

void hash_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<%q HASH object @ %p>", ALGO_NAMES[as_hash(self)->ctx.algo], KO_OBJ_TO_PTR(self));
}

const ko_rom_map_elem_t hash_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_update), KO_ROM_PTR(&hash_update_obj)},
    {KO_ROM_QSTR(KO_QSTR_digest), KO_ROM_PTR(&hash_digest_obj)},
    {KO_ROM_QSTR(KO_QSTR_hexdigest), KO_ROM_PTR(&hash_hexdigest_obj)},
    {KO_ROM_QSTR(KO_QSTR_copy), KO_ROM_PTR(&hash_copy_obj)},
};
KO_DEFINE_CONST_DICT(hash_locals_dict, hash_locals_table);

// The constructors take the first data positionally or as `string`, as CPython's do.
ko_obj_t data_arg(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_string, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    // Stays null when the argument is left out, which hash_new reads as nothing to feed.
    return args[0].u_obj;
}

ko_obj_t hashlib_sha1(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    return hash_new(HASHLIB_SHA1, data_arg(n_args, pos_args, kw_args));
}
KO_DEFINE_CONST_FUN_OBJ_KW(hashlib_sha1_obj, 0, hashlib_sha1);

ko_obj_t hashlib_sha256(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    return hash_new(HASHLIB_SHA256, data_arg(n_args, pos_args, kw_args));
}
KO_DEFINE_CONST_FUN_OBJ_KW(hashlib_sha256_obj, 0, hashlib_sha256);

ko_obj_t hashlib_md5(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    return hash_new(HASHLIB_MD5, data_arg(n_args, pos_args, kw_args));
}
KO_DEFINE_CONST_FUN_OBJ_KW(hashlib_md5_obj, 0, hashlib_md5);

// new(name, data=b'')
ko_obj_t hashlib_new(size_t n_args, const ko_obj_t *pos_args, ko_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_name, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_data, KO_ARG_OBJ, {.u_obj = KO_OBJ_NULL}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all(n_args, pos_args, kw_args, allowed_args, args);
    if (!ko_obj_is_type(args[ARG_name].u_obj, &ko_type_str)) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)KO_QSTR_name,
                                (qstr)KO_QSTR_str, (qstr)ko_obj_get_type_qstr(args[ARG_name].u_obj));
    }
    size_t len;
    const char *name = ko_obj_str_get_data(args[ARG_name].u_obj, &len);
    // The longest known name, sha256, has 6 characters, so a name of 8 or more can't match and
    // goes straight to the ValueError. The buffer gets no terminator; the comparison works by
    // length.
    char lower[8];
    if (len < sizeof lower) {
        for (size_t i = 0; i < len; i++) {
            // Lowers ASCII capitals alone, so "SHA256" finds sha256, while "sha-256" fits the
            // buffer but matches nothing.
            lower[i] = (name[i] >= 'A' && name[i] <= 'Z') ? (char)(name[i] + 32) : name[i];
        }
        for (size_t a = 0; a < KO_ARRAY_SIZE(ALGO_NAMES); a++) {
            size_t qlen;
            const char *q = (const char *)qstr_data(ALGO_NAMES[a], &qlen);
            // Comparing lengths first stops a prefix such as "sha" from matching and keeps memcmp
            // inside both strings.
            if (qlen == len && std::memcmp(q, lower, len) == 0) {
                return hash_new((hashlib_algo_t)a, args[ARG_data].u_obj);
            }
        }
    }
    // Reports the name as the caller spelled it, not the lowered copy.
    ko_raise_ValueError_varg(KO_ERROR_TEXT("unsupported hash type %s"), ko_obj_str_get_str(args[ARG_name].u_obj));
}
KO_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 1, hashlib_new);

const ko_rom_map_elem_t hashlib_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_hashlib)},
    {KO_ROM_QSTR(KO_QSTR_new), KO_ROM_PTR(&hashlib_new_obj)},
    {KO_ROM_QSTR(KO_QSTR_sha1), KO_ROM_PTR(&hashlib_sha1_obj)},
    {KO_ROM_QSTR(KO_QSTR_sha256), KO_ROM_PTR(&hashlib_sha256_obj)},
    {KO_ROM_QSTR(KO_QSTR_md5), KO_ROM_PTR(&hashlib_md5_obj)},
};
KO_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);

}  // namespace

// There is no make_new, so Python can't create a hash by calling the type; objects come from
// hash_new and hash_copy.
KO_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, KO_QSTR_HASH, KO_TYPE_FLAG_NONE,
                         print, hash_print,
                         attr, hash_attr,
                         locals_dict, &hash_locals_dict);

extern const ko_obj_module_t ko_module_hashlib;
const ko_obj_module_t ko_module_hashlib = {{&ko_type_module}, (ko_obj_dict_t *)&hashlib_module_globals};
