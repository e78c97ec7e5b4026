// The aesio module: the AES type (ECB, CBC and CTR modes) with encrypt_into, decrypt_into and
// rekey, and the mode constants.
#include <cstring>

#include "py/argcheck.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/aesio/aes.h"

// Checks Python arguments and hands the actual cipher work to the shared aes functions.
// Construction and rekey both go through aes_setup, which validates everything before it starts
// the context, so a rejected key or IV leaves an existing object as it was. Both directions of
// encryption share crypt_into, which checks the buffers and then picks aes_encrypt or aes_decrypt.
// The object holds the running context plus a copy of the last IV it was given, and that copy is
// what links one setup to the next.
extern const ko_obj_type_t aesio_aes_type;

namespace {

struct aesio_aes_obj_t {
    ko_obj_base_t base;
    aes_ctx_t ctx;
    uint8_t first_iv[16];  // the IV rekey falls back to when given none
    bool has_iv;
};

aesio_aes_obj_t *as_aes(ko_obj_t o) { return (aesio_aes_obj_t *)KO_OBJ_TO_PTR(o); }

// Validates key, mode and IV and (re)starts the cipher.
void aes_setup(aesio_aes_obj_t *self, ko_obj_t key_in, ko_int_t mode, ko_obj_t iv_in) {
    ko_buffer_info_t key;
    ko_get_buffer_raise(key_in, &key, KO_BUFFER_READ);
    // The three lengths correspond to AES-128, AES-192 and AES-256.
    if (key.len != 16 && key.len != 24 && key.len != 32) {
        ko_raise_ValueError(KO_ERROR_TEXT("Key length must be 16, 24, or 32 bytes"));
    }
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    if (iv_in != ko_const_none) {
        ko_buffer_info_t iv;
        ko_get_buffer_raise(iv_in, &iv, KO_BUFFER_READ);
        if (iv.len != 16) {
            ko_raise_ValueError(KO_ERROR_TEXT("IV must be 16 bytes long"));
        }
        // Copied, so the caller may reuse or change its buffer afterwards. This also replaces the
        // IV that a later rekey without one would use.
        std::memcpy(self->first_iv, iv.buf, 16);
        // Set in ECB mode too when an IV is supplied; from then on the copy is passed to aes_init
        // at each setup.
        self->has_iv = true;
    } else if (mode != AES_MODE_ECB && !self->has_iv) {
        ko_raise_ValueError(KO_ERROR_TEXT("IV is required for CBC and CTR modes"));
    }
    // A null IV can reach this call only in ECB mode, because the branch above has already raised
    // for CBC and CTR when no IV was ever stored.
    aes_init(&self->ctx, (const uint8_t *)key.buf, key.len, (aes_mode_t)mode,
             self->has_iv ? self->first_iv : nullptr);
}

// AES(key, mode=MODE_ECB, IV=None, segment_size=8)
ko_obj_t aes_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *all_args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_segment_size };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_key, KO_ARG_OBJ | KO_ARG_REQUIRED, {.u_obj = ko_const_none}},
        {KO_QSTR_mode, KO_ARG_INT, {.u_int = AES_MODE_ECB}},
        {KO_QSTR_IV, KO_ARG_OBJ, {.u_obj = ko_const_none}},
        {KO_QSTR_segment_size, KO_ARG_INT, {.u_int = 8}},
    };
    ko_arg_val_t args[KO_ARRAY_SIZE(allowed_args)];
    ko_arg_parse_all_kw_array(n_args, n_kw, all_args, allowed_args, args);
    aesio_aes_obj_t *self = ko_obj_malloc(aesio_aes_obj_t, type);
    // Must come before aes_setup, which reads the flag to decide whether an earlier IV exists.
    // Without it, a CBC or CTR object built with no IV could slip past the check.
    self->has_iv = false;
    aes_setup(self, args[ARG_key].u_obj, args[ARG_mode].u_int, args[ARG_IV].u_obj);
    return KO_OBJ_FROM_PTR(self);
}

// rekey(key, IV=None)
ko_obj_t aes_rekey(size_t n_args, const ko_obj_t *args) {
    aesio_aes_obj_t *self = as_aes(args[0]);
    // Passing the current mode keeps it fixed for the object's lifetime; a rekey changes the key
    // and, if given, the IV.
    aes_setup(self, args[1], self->ctx.mode, n_args > 2 ? args[2] : ko_const_none);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aes_rekey_obj, 2, 3, aes_rekey);

void crypt_into(ko_obj_t self_in, ko_obj_t src_in, ko_obj_t dest_in, bool encrypt) {
    aesio_aes_obj_t *self = as_aes(self_in);
    ko_buffer_info_t src, dest;
    ko_get_buffer_raise(src_in, &src, KO_BUFFER_READ);
    ko_get_buffer_raise(dest_in, &dest, KO_BUFFER_WRITE);
    // A single length is passed on for both buffers, so equality here is what keeps the output
    // inside dest.
    if (src.len != dest.len) {
        ko_raise_ValueError(KO_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // ECB and CBC work on whole 16-byte blocks, so 20 bytes is refused there (20 % 16 is 4) while
    // CTR accepts it. A length of 0 passes in every mode.
    if (self->ctx.mode != AES_MODE_CTR && src.len % 16 != 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("Buffer length must be a multiple of 16 bytes"));
    }
    if (encrypt) {
        aes_encrypt(&self->ctx, (const uint8_t *)src.buf, (uint8_t *)dest.buf, src.len);
    } else {
        aes_decrypt(&self->ctx, (const uint8_t *)src.buf, (uint8_t *)dest.buf, src.len);
    }
}

ko_obj_t aes_encrypt_into(ko_obj_t self, ko_obj_t src, ko_obj_t dest) {
    crypt_into(self, src, dest, true);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

ko_obj_t aes_decrypt_into(ko_obj_t self, ko_obj_t src, ko_obj_t dest) {
    crypt_into(self, src, dest, false);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

// Answers only a read of mode, recognised by a null dest[0], straight from the context. For other
// requests it puts the sentinel in dest[1], leaving names such as encrypt_into to the locals
// table.
void aes_attr(ko_obj_t self, qstr attr, ko_obj_t *dest) {
    if (dest[0] == KO_OBJ_NULL && attr == KO_QSTR_mode) {
        dest[0] = KO_OBJ_NEW_SMALL_INT(as_aes(self)->ctx.mode);
        return;
    }
    dest[1] = KO_OBJ_SENTINEL;
}

const ko_rom_map_elem_t aes_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_encrypt_into), KO_ROM_PTR(&aes_encrypt_into_obj)},
    {KO_ROM_QSTR(KO_QSTR_decrypt_into), KO_ROM_PTR(&aes_decrypt_into_obj)},
    {KO_ROM_QSTR(KO_QSTR_rekey), KO_ROM_PTR(&aes_rekey_obj)},
};
KO_DEFINE_CONST_DICT(aes_locals_dict, aes_locals_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, KO_QSTR_AES, KO_TYPE_FLAG_NONE,
                         make_new, aes_make_new,
                         attr, aes_attr,
                         locals_dict, &aes_locals_dict);

namespace {

const ko_rom_map_elem_t aesio_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_aesio)},
    {KO_ROM_QSTR(KO_QSTR_AES), KO_ROM_PTR(&aesio_aes_type)},
    {KO_ROM_QSTR(KO_QSTR_MODE_ECB), KO_ROM_INT(AES_MODE_ECB)},
    {KO_ROM_QSTR(KO_QSTR_MODE_CBC), KO_ROM_INT(AES_MODE_CBC)},
    {KO_ROM_QSTR(KO_QSTR_MODE_CTR), KO_ROM_INT(AES_MODE_CTR)},
};
KO_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++, so this extern declaration is
// needed for other source files to link to the module.
extern const ko_obj_module_t ko_module_aesio;
const ko_obj_module_t ko_module_aesio = {{&ko_type_module}, (ko_obj_dict_t *)&aesio_module_globals};
