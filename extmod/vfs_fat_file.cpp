// Files of FAT volumes: the FileIO (bytes) and TextIOWrapper (str) types over the FAT engine's
// open-file state, their stream functions, mode parsing, fast seeking and the closing finaliser.
#include <cstring>
#include <new>

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"

// Opens files on a FAT volume as Python stream objects and passes their reads, writes, seeks,
// flushes and closes to the FAT engine. fat_vfs_open turns the mode string into engine flags and a
// text or binary type; both types share this struct and the same stream functions. The open flag
// is set only after f_open succeeds and is cleared before f_close, so an explicit close and the
// finaliser never both close the engine's file. The volume's pending_exc carries a block device's
// exception past the engine's result codes: stream functions clear it before an engine call, and
// file_errno checks it after a failure.
struct ko_obj_vfs_fat_file_t {
    ko_obj_base_t base;
    ko_obj_t vfs;  // the volume (a head pointer, so the collector keeps it while the file lives)
    bool open;
    FIL fp;
};

static ko_obj_vfs_fat_file_t *file_self(ko_obj_t self) {
    return (ko_obj_vfs_fat_file_t *)KO_OBJ_TO_PTR(self);
}
static fs_user_mount_t *file_vfs(ko_obj_vfs_fat_file_t *f) {
    return (fs_user_mount_t *)KO_OBJ_TO_PTR(f->vfs);
}

// The errno of a failed engine call; an exception of a Python block device is raised instead.
static int file_errno(ko_obj_vfs_fat_file_t *f, FRESULT res) {
    fs_user_mount_t *vfs = file_vfs(f);
    if (vfs->pending_exc != KO_OBJ_NULL) {
        fat_vfs_raise(vfs, res);
    }
    // The cast to unsigned and the bound keep an unexpected result code from indexing outside the
    // table; such a code becomes EIO.
    return ((unsigned)res < sizeof fresult_to_errno_table) ? fresult_to_errno_table[res] : (int)KO_EIO;
}

static void file_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    // The name comes from the object's own type, so one function prints both FileIO and
    // TextIOWrapper.
    ko_printf(print, "<io.%q %p>", (qstr)ko_obj_get_type(self_in)->name, KO_OBJ_TO_PTR(self_in));
}

static ko_uint_t file_read(ko_obj_t self_in, void *buf, ko_uint_t size, int *errcode) {
    ko_obj_vfs_fat_file_t *f = file_self(self_in);
    if (!f->open) {
        *errcode = KO_EINVAL;
        return KO_STREAM_ERROR;
    }
    UINT n = 0;
    file_vfs(f)->pending_exc = KO_OBJ_NULL;
    FRESULT res = f_read(&f->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = file_errno(f, res);
        return KO_STREAM_ERROR;
    }
    // A count below size is no error here: at the end of the file the engine reports FR_OK with
    // fewer bytes, or 0.
    return n;
}

static ko_uint_t file_write(ko_obj_t self_in, const void *buf, ko_uint_t size, int *errcode) {
    ko_obj_vfs_fat_file_t *f = file_self(self_in);
    if (!f->open) {
        *errcode = KO_EINVAL;
        return KO_STREAM_ERROR;
    }
    UINT n = 0;
    file_vfs(f)->pending_exc = KO_OBJ_NULL;
    FRESULT res = f_write(&f->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = file_errno(f, res);
        return KO_STREAM_ERROR;
    }
    // The engine reports a full volume as FR_OK with a short count, so the count has to be checked
    // too. The n bytes that did fit have already gone into the file when ENOSPC is reported.
    if (n != size) {
        *errcode = KO_ENOSPC;
        return KO_STREAM_ERROR;
    }
    return n;
}

static ko_uint_t file_ioctl(ko_obj_t self_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    ko_obj_vfs_fat_file_t *f = file_self(self_in);
    // Close is handled before the check for a closed file, so closing twice succeeds and does
    // nothing the second time.
    if (request == KO_STREAM_CLOSE) {
        if (f->open) {
            // Cleared before the engine call, so the file counts as closed even if f_close fails
            // or file_errno raises; neither a retry nor the finaliser touches fp again.
            f->open = false;
            file_vfs(f)->pending_exc = KO_OBJ_NULL;
            FRESULT res = f_close(&f->fp);
            f->fp.cltbl = nullptr;
            if (res != FR_OK) {
                *errcode = file_errno(f, res);
                return KO_STREAM_ERROR;
            }
        }
        return 0;
    }
    if (!f->open) {
        *errcode = KO_EINVAL;
        return KO_STREAM_ERROR;
    }
    if (request == KO_STREAM_SEEK) {
        ko_stream_seek_t *s = (ko_stream_seek_t *)arg;
        int64_t ref;
        switch (s->whence) {
            case 0:
                ref = 0;
                break;
            case 1:
                ref = f_tell(&f->fp);
                break;
            case 2:
                ref = f_size(&f->fp);
                break;
            default:
                *errcode = KO_EINVAL;
                return KO_STREAM_ERROR;
        }
        // A position before the start (or past what an offset can express) is refused rather
        // than passed on as a huge unsigned offset.
        int64_t target = ref + s->offset;
        // With a size of 100 and whence 2, offset -10 gives target 90, while -101 gives -1 and
        // EINVAL. The sum is made in 64 bits so that it can't wrap before this check.
        if (target < 0 || target > INT32_MAX) {
            *errcode = KO_EINVAL;
            return KO_STREAM_ERROR;
        }
        file_vfs(f)->pending_exc = KO_OBJ_NULL;
        FRESULT res = f_lseek(&f->fp, (FSIZE_t)target);
        if (res != FR_OK) {
            *errcode = file_errno(f, res);
            return KO_STREAM_ERROR;
        }
        // The position is read back rather than copied from target, because the engine may stop
        // elsewhere: on a file opened without write access it clips a seek to the file's size.
        s->offset = (int32_t)f_tell(&f->fp);
        return 0;
    }
    if (request == KO_STREAM_FLUSH) {
        file_vfs(f)->pending_exc = KO_OBJ_NULL;
        FRESULT res = f_sync(&f->fp);
        if (res != FR_OK) {
            *errcode = file_errno(f, res);
            return KO_STREAM_ERROR;
        }
        return 0;
    }
    *errcode = KO_EINVAL;
    return KO_STREAM_ERROR;
}

// __del__: close, whatever happens (it runs from the collector).
static ko_obj_t file___del__(ko_obj_t self_in) {
    ko_obj_vfs_fat_file_t *f = file_self(self_in);
    if (f->open) {
        f->open = false;
        (void)f_close(&f->fp);
        f->fp.cltbl = nullptr;
        // An exception recorded during this close is dropped, as a finaliser has no caller to
        // report it to.
        file_vfs(f)->pending_exc = KO_OBJ_NULL;
    }
    return ko_const_none;
}
static KO_DEFINE_CONST_FUN_OBJ_1(file___del___obj, file___del__);

static const ko_rom_map_elem_t file_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&ko_stream_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_seek), KO_ROM_PTR(&ko_stream_seek_obj)},
    {KO_ROM_QSTR(KO_QSTR_tell), KO_ROM_PTR(&ko_stream_tell_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&file___del___obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ko_stream___enter___obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ko_stream___exit___obj)},
};
static KO_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

static const ko_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, 0, 0, 0, 0};
// The fifth field, 1 here and 0 above, is the only difference between the two stream tables.
static const ko_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, 1, 0, 0, 0};

KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_fat_fileio, KO_QSTR_FileIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         protocol, &fileio_stream_p,
                         locals_dict, &file_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_fat_textio, KO_QSTR_TextIOWrapper, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         protocol, &textio_stream_p,
                         locals_dict, &file_locals_dict);

// Fast seeking for read-only files: the cluster link map lets a seek skip the FAT walk.
static void file_setup_fast_seek(FIL *fp) {
    // The probe offers room for 2 entries, enough only for an empty file. Otherwise the engine
    // answers FR_NOT_ENOUGH_CORE and stores the needed entry count in probe[0], which is why that
    // result is accepted below.
    DWORD probe[2] = {2, 0};
    fp->cltbl = probe;
    FRESULT res = f_lseek(fp, CREATE_LINKMAP);
    // The probe is on this function's stack, so the file must not keep pointing to it.
    fp->cltbl = nullptr;
    if (res != FR_OK && res != FR_NOT_ENOUGH_CORE) {
        return;
    }
    size_t size = probe[0];
    DWORD *tbl = (DWORD *)m_malloc_maybe(m_array_bytes_maybe(size + 1, 8));
    if (tbl == nullptr) {
        return;
    }
    // The first entry tells the engine the table's capacity in DWORDs. A file in three fragments
    // needs 8 entries (two per fragment, the size and the terminator): size is 8, 9 * 8 = 72 bytes
    // are allocated, and the capacity is 18.
    tbl[0] = (DWORD)((size + 1) * 2);
    fp->cltbl = tbl;
    if (f_lseek(fp, CREATE_LINKMAP) != FR_OK) {
        fp->cltbl = nullptr;
        m_free(tbl);
    }
}

ko_obj_t fat_vfs_open(ko_obj_t self_in, ko_obj_t path_in, ko_obj_t mode_in) {
    fs_user_mount_t *vfs =
        (fs_user_mount_t *)KO_OBJ_TO_PTR(ko_obj_cast_to_native_base(self_in, &ko_fat_vfs_type));
    if (!ko_obj_is_str_or_bytes(mode_in)) {
        ko_vfs_raise_arg_type(mode_in, KO_QSTR_mode);
    }
    size_t mode_len;
    const char *mode = ko_obj_str_get_data(mode_in, &mode_len);
    BYTE fmode = 0;
    int n_rwxa = 0;
    int n_plus = 0;
    int n_bt = 0;
    bool append = false;
    // Records only that 'r' was seen; a '+' may still follow, so n_plus is tested as well before
    // fast seeking is set up.
    bool read_only = false;
    const ko_obj_type_t *type = &ko_type_vfs_fat_textio;
    for (size_t i = 0; i < mode_len; i++) {
        switch (mode[i]) {
            case 'r':
                fmode |= FA_READ;
                read_only = true;
                n_rwxa++;
                break;
            case 'w':
                fmode |= FA_WRITE | FA_CREATE_ALWAYS;
                n_rwxa++;
                break;
            case 'x':
                fmode |= FA_WRITE | FA_CREATE_NEW;
                n_rwxa++;
                break;
            case 'a':
                fmode |= FA_WRITE | FA_OPEN_ALWAYS;
                append = true;
                n_rwxa++;
                break;
            case '+':
                fmode |= FA_READ | FA_WRITE;
                n_plus++;
                break;
            case 'b':
                type = &ko_type_vfs_fat_fileio;
                n_bt++;
                break;
            case 't':
                type = &ko_type_vfs_fat_textio;
                n_bt++;
                break;
            default:
                ko_arg_error_invalid(KO_QSTR_mode);
        }
    }
    // Exactly one of r, w, x and a is required, in any position: "rb" and "b+r" pass, while "",
    // "b" and "rw" are refused.
    if (n_rwxa != 1 || n_plus > 1 || n_bt > 1) {
        ko_arg_error_invalid(KO_QSTR_mode);
    }
    // Tested on the collected flags, so "r+" is refused on such a volume just like "w".
    if ((fmode & FA_WRITE) && !fat_vfs_is_writable_by_python(vfs)) {
        ko_raise_OSError(KO_EROFS);
    }
    if (!ko_obj_is_str_or_bytes(path_in)) {
        ko_vfs_raise_arg_type(path_in, KO_QSTR_path);
    }
    size_t path_len;
    const char *path_data = ko_vfs_path_text(path_in, &path_len);
    // The engine takes a path that ends in NUL, while the text comes as a pointer and a length, so
    // a terminated copy is made.
    char *path = (char *)m_malloc(path_len + 1);
    std::memcpy(path, path_data, path_len);
    path[path_len] = '\0';

    ko_obj_vfs_fat_file_t *f = ko_obj_malloc_with_finaliser(ko_obj_vfs_fat_file_t, type);
    f->vfs = KO_OBJ_FROM_PTR(vfs);
    // Until f_open succeeds the finaliser must find the file closed, or it would pass an unopened
    // fp to f_close.
    f->open = false;
    new (&f->fp) FIL();
    vfs->pending_exc = KO_OBJ_NULL;
    FRESULT res = f_open(&vfs->fatfs, &f->fp, path, fmode);
    if (res != FR_OK) {
        // From here on only vfs, path and path_in may be used, as f is gone.
        m_free(f);
        if (vfs->pending_exc != KO_OBJ_NULL) {
            fat_vfs_raise(vfs, res);
        }
        int e = ((unsigned)res < sizeof fresult_to_errno_table) ? fresult_to_errno_table[res] : (int)KO_EIO;
        // The engine does not open directories and answers "no file" or "denied": say what it is.
        FILINFO fno;
        if ((res == FR_NO_FILE || res == FR_DENIED) && f_stat(&vfs->fatfs, path, &fno) == FR_OK && (fno.fattrib & AM_DIR)) {
            e = 21;  // EISDIR
        }
        vfs->pending_exc = KO_OBJ_NULL;
        ko_raise_OSError_errno_str(e, path_in);
    }
    f->open = true;
    m_free(path);
    // The map describes the cluster chain as it is now; a writable file could grow past it, so
    // "r+" gets none.
    if (read_only && n_plus == 0) {
        file_setup_fast_seek(&f->fp);
    } else if (append) {
        res = f_lseek(&f->fp, f_size(&f->fp));
        if (res != FR_OK) {
            // Cleared first so that the finaliser won't close the file again after the raise.
            f->open = false;
            (void)f_close(&f->fp);
            fat_vfs_raise(vfs, res);
        }
    }
    // Fast seeking is optional, so an exception left by its setup is discarded and the open still
    // succeeds.
    vfs->pending_exc = KO_OBJ_NULL;
    return KO_OBJ_FROM_PTR(f);
}
