// WaveFile's Python-facing layer: the file and buffer arguments, deinit, context manager and
// protocol record.
#include "shared-module/audiocore/WaveFile.h"

#include "py/argcheck.h"
#include "extmod/vfs.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/audiocore/__init__.h"
#include "shared-module/audiocore/file_access.h"

namespace {

// WaveFile(file, buffer=None): file is a path or a file opened in byte mode.
ko_obj_t wavefile_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    // Keyword arguments are refused, so the buffer can only be given by position.
    ko_arg_check_num(n_args, n_kw, 1, 2, false);
    ko_obj_t file = args[0];
    // Strings come either interned as a qstr or as a heap str object, so both forms are tested. A
    // path is opened in binary mode and then passes through the same stream check as a caller's
    // own file.
    if (KO_OBJ_IS_QSTR(file) || ko_obj_is_exact_type(file, &ko_type_str)) {
        file = ko_vfs_open_path(ko_obj_str_get_str(file), "rb");
    }
    const ko_stream_p_t *stream = ko_get_stream(file);
    // The null test must come first because the others dereference stream. Both read and ioctl are
    // required of the file.
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        ko_raise_TypeError(KO_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    uint8_t *buffer = nullptr;
    size_t buffer_size = 0;
    ko_obj_t buffer_obj = KO_OBJ_NULL;
    // An omitted buffer and an explicit None are treated alike: the pointer stays null and the
    // size 0 when construct is called.
    if (n_args >= 2 && args[1] != ko_const_none) {
        ko_buffer_info_t info;
        ko_get_buffer_raise(args[1], &info, KO_BUFFER_WRITE);
        // Both ends are allowed, so 8 and 1024 bytes pass while 7 and 1025 raise.
        ko_arg_validate_length_range(info.len, 8, 1024, KO_QSTR_buffer);
        buffer = (uint8_t *)info.buf;
        buffer_size = info.len;
        buffer_obj = args[1];
    }
    audio_file_note_python_thread();
    auto *self = ko_obj_malloc(audioio_wavefile_obj_t, type);
    // Holding the Python object, not just its raw address, keeps the caller's memory reachable by
    // the garbage collector while samples are read into it. It is null when no buffer was given.
    self->buffer_obj = buffer_obj;
    common_hal_audioio_wavefile_construct(self, file, buffer, buffer_size);
    return KO_OBJ_FROM_PTR(self);
}

ko_obj_t wavefile_deinit(ko_obj_t self_in) {
    common_hal_audioio_wavefile_deinit((audioio_wavefile_obj_t *)KO_OBJ_TO_PTR(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(wavefile_deinit_obj, wavefile_deinit);

// Four arguments are self and the exception triple; the None result lets an exception continue.
ko_obj_t wavefile_exit(size_t, const ko_obj_t *args) { return wavefile_deinit(args[0]); }
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(wavefile_exit_obj, 4, 4, wavefile_exit);

const ko_rom_map_elem_t wavefile_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_deinit), KO_ROM_PTR(&wavefile_deinit_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&audiosample_enter_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&wavefile_exit_obj)},
    AUDIOSAMPLE_FIELDS_LOCALS,
};
KO_DEFINE_CONST_DICT(wavefile_locals_dict, wavefile_locals_table);

const audiosample_p_t wavefile_proto = {
    KO_QSTR_protocol_audiosample, audioio_wavefile_reset_buffer, audioio_wavefile_get_buffer};

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(audioio_wavefile_type, KO_QSTR_WaveFile, KO_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, wavefile_make_new,
                         protocol, &wavefile_proto,
                         locals_dict, &wavefile_locals_dict);
