// The host-directory volume: a Python-visible file-system object over a host directory, with
// contained path resolution, POSIX-backed file objects and the volume methods the mount table calls.
#include "vfs_host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"

namespace {

// realpath() writes up to PATH_MAX bytes including the terminator, so each buffer handed to it has
// this size.
constexpr size_t HOST_PATH_MAX = PATH_MAX;
// Counts the terminator, so the longest normalised volume path is 255 characters; a longer one
// raises ENAMETOOLONG in normalise.
constexpr size_t VOL_PATH_MAX = 256;

// One mounted volume. root is a realpath() result, so inside_root can judge containment by
// comparing text, and cwd is kept in volume terms and joined to root only when a path is resolved.
struct vfs_host_t {
    ko_obj_base_t base;
    char root[HOST_PATH_MAX];   // resolved host directory, no trailing "/"
    // Zero when the volume is the host's "/", where root is the empty string and a volume path is
    // already the host path.
    size_t root_len;
    char cwd[VOL_PATH_MAX];     // volume path of the current directory, "/" or "/a/b"
};

// The Python file object. It owns fd: whichever of close and __del__ comes first closes it and
// stores -1, and the other then does nothing.
struct host_file_t {
    ko_obj_base_t base;
    int fd;  // -1 once closed
};

// Linux numbers are the ones Python programs see; others collapse to EIO.
int host_errno(int e) { return e > 0 && e < 200 ? e : (int)KO_EIO; }

// Reads errno at the moment of the call, so it must follow the failed host call directly; a
// close() or other library call in between could replace the value.
[[noreturn]] void raise_host_errno() { ko_raise_OSError(host_errno(errno)); }

// Unchecked cast: the methods below rely on being called with a volume object as self.
vfs_host_t *host_self(ko_obj_t self) { return (vfs_host_t *)KO_OBJ_TO_PTR(self); }

// Takes str or bytes and returns a terminated copy, because the text comes as a pointer and a
// length while the code below works with strlen and C string calls.
const char *arg_text(ko_obj_t o) {
    if (!ko_obj_is_str_or_bytes(o)) {
        ko_vfs_raise_arg_type(o, KO_QSTR_path);
    }
    size_t len;
    const char *data = ko_vfs_path_text(o, &len);
    char *copy = (char *)m_malloc(len + 1);
    std::memcpy(copy, data, len);
    copy[len] = '\0';
    return copy;
}

// The volume path of path (relative to cwd unless absolute), with "." dropped and ".." taken
// back to its parent (the top stays the top). out receives "/" or "/a/b".
void normalise(const vfs_host_t *vol, const char *path, char *out, size_t out_size) {
    // Large enough for the longest cwd, a separator and a path of about the same size; the check
    // below covers longer paths, which fail even if their ".." parts would have shortened them.
    char joined[VOL_PATH_MAX * 2];
    size_t jl;
    if (path[0] == '/') {
        jl = 0;
    } else {
        jl = std::strlen(vol->cwd);
        std::memcpy(joined, vol->cwd, jl);
        // With cwd "/" this gives "//name"; the extra slash is harmless because the loop skips
        // runs of slashes. An empty path leaves only cwd, which is how it comes to mean the
        // current directory.
        joined[jl++] = '/';
    }
    size_t pl = std::strlen(path);
    if (jl + pl + 1 > sizeof joined) {
        ko_raise_OSError(36);  // ENAMETOOLONG
    }
    std::memcpy(joined + jl, path, pl + 1);
    size_t o = 0;
    const char *p = joined;
    while (*p != '\0') {
        while (*p == '/') {
            p++;
        }
        const char *start = p;
        while (*p != '\0' && *p != '/') {
            p++;
        }
        size_t n = (size_t)(p - start);
        // An empty component appears only after a trailing slash; p is then at the terminator and
        // the loop ends.
        if (n == 0 || (n == 1 && start[0] == '.')) {
            continue;
        }
        // Removes the last component together with its slash: with "/a/b" in out, o goes from 4 to
        // 3 and then 2, leaving "/a". At the top o is already 0 and stays there. This works on the
        // text before links are looked at, so "link/.." is the directory that holds the link, not
        // the parent of its target.
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            while (o > 0 && out[o - 1] != '/') {
                o--;
            }
            if (o > 0) {
                o--;
            }
            continue;
        }
        // Room for the slash, the component and the final terminator, so the write of '\0' after
        // the loop needs no check of its own.
        if (o + 1 + n + 1 > out_size) {
            ko_raise_OSError(36);
        }
        out[o++] = '/';
        std::memcpy(out + o, start, n);
        o += n;
    }
    if (o == 0) {
        out[o++] = '/';
    }
    out[o] = '\0';
}

// The character after the prefix must end the string or be a slash: with root "/srv/app",
// "/srv/app/x" passes and "/srv/app2" does not, though both share the prefix. With root_len 0 the
// comparison matches at once and the leading "/" of an absolute path satisfies the second test.
bool inside_root(const vfs_host_t *vol, const char *resolved) {
    return std::strncmp(resolved, vol->root, vol->root_len) == 0 &&
           (resolved[vol->root_len] == '\0' || resolved[vol->root_len] == '/');
}

// The host path for a volume path, with every symbolic link resolved and checked to stay in the
// directory. For a path that does not exist yet (creating), its parent is resolved and checked,
// and the last component must not be a link. *exists tells which case it was.
void resolve(const vfs_host_t *vol, const char *path, char *host, bool *exists) {
    char norm[VOL_PATH_MAX];
    normalise(vol, path, norm, sizeof norm);
    char full[HOST_PATH_MAX + VOL_PATH_MAX];
    size_t nl = std::strlen(norm);
    if (vol->root_len + nl + 1 > sizeof full) {
        ko_raise_OSError(36);
    }
    std::memcpy(full, vol->root, vol->root_len);
    std::memcpy(full + vol->root_len, norm, nl + 1);
    // For the volume's top, norm is "/" and full would be root plus a trailing slash; cutting it
    // leaves root itself. When root is empty the "/" has to stay, as it is the whole path.
    if (nl == 1 && vol->root_len > 0) {
        full[vol->root_len] = '\0';
    }
    char real[HOST_PATH_MAX];
    // realpath() follows the links, so the containment check is made on the final target and not
    // on the name the program gave.
    if (realpath(full, real) != nullptr) {
        if (!inside_root(vol, real)) {
            ko_raise_OSError(KO_EACCES);
        }
        std::strcpy(host, real);
        *exists = true;
        return;
    }
    // Only a missing entry can be a path about to be created. Other failures, such as a link loop
    // or a denied directory, are reported as they are, and so is a missing top directory, which
    // has no parent within the volume.
    if (errno != ENOENT || nl == 1) {
        raise_host_errno();
    }
    // Not there: the parent must be, inside the directory.
    char *slash = std::strrchr(full, '/');
    // Points into full, just past the slash that is overwritten next, so name stays intact while
    // full becomes the parent path.
    const char *name = slash + 1;
    *slash = '\0';
    // The parent is empty only for an entry directly under the host's "/", for example "/new" with
    // root_len 0.
    const char *parent = full[0] == '\0' ? "/" : full;
    // A missing parent ends here with ENOENT, so callers see exists as false only when the parent
    // is there and just the last component is absent.
    if (realpath(parent, real) == nullptr) {
        raise_host_errno();
    }
    if (!inside_root(vol, real)) {
        ko_raise_OSError(KO_EACCES);
    }
    size_t rl = std::strlen(real);
    size_t ml = std::strlen(name);
    if (rl + 1 + ml + 1 > HOST_PATH_MAX) {
        ko_raise_OSError(36);
    }
    std::memcpy(host, real, rl);
    host[rl] = '/';
    std::memcpy(host + rl + 1, name, ml + 1);
    struct stat st;
    // realpath() has just said the target does not exist, so an entry found here without following
    // links has to be a link that leads nowhere, or something created in the meantime.
    if (lstat(host, &st) == 0) {
        // A dangling link: following it on creation could write anywhere.
        ko_raise_OSError(KO_EACCES);
    }
    *exists = false;
}

// For operations that need something to act on: turns the "could be created" result of resolve
// into ENOENT.
void resolve_existing(const vfs_host_t *vol, const char *path, char *host) {
    bool exists;
    resolve(vol, path, host, &exists);
    if (!exists) {
        ko_raise_OSError(KO_ENOENT);
    }
}

// ---- Files ---------------------------------------------------------------------------------------

ko_uint_t hf_read(ko_obj_t self, void *buf, ko_uint_t size, int *errcode) {
    host_file_t *f = (host_file_t *)KO_OBJ_TO_PTR(self);
    if (f->fd < 0) {
        *errcode = KO_EINVAL;
        return KO_STREAM_ERROR;
    }
    ssize_t n = read(f->fd, buf, size);
    if (n < 0) {
        *errcode = host_errno(errno);
        return KO_STREAM_ERROR;
    }
    return (ko_uint_t)n;
}

// Passes on the count that write(2) accepted, which can be less than size; nothing is retried or
// kept here.
ko_uint_t hf_write(ko_obj_t self, const void *buf, ko_uint_t size, int *errcode) {
    host_file_t *f = (host_file_t *)KO_OBJ_TO_PTR(self);
    if (f->fd < 0) {
        *errcode = KO_EINVAL;
        return KO_STREAM_ERROR;
    }
    ssize_t n = write(f->fd, buf, size);
    if (n < 0) {
        *errcode = host_errno(errno);
        return KO_STREAM_ERROR;
    }
    return (ko_uint_t)n;
}

ko_uint_t hf_ioctl(ko_obj_t self, ko_uint_t request, uintptr_t arg, int *errcode) {
    host_file_t *f = (host_file_t *)KO_OBJ_TO_PTR(self);
    // Handled before the closed-file check, so closing a file a second time succeeds while any
    // other request on it gives EINVAL.
    if (request == KO_STREAM_CLOSE) {
        if (f->fd >= 0) {
            close(f->fd);
            f->fd = -1;
        }
        return 0;
    }
    if (f->fd < 0) {
        *errcode = KO_EINVAL;
        return KO_STREAM_ERROR;
    }
    if (request == KO_STREAM_SEEK) {
        ko_stream_seek_t *s = (ko_stream_seek_t *)arg;
        // Limits whence to the three values mapped below; without this the conditional would treat
        // every other number as a seek from the end.
        if (s->whence < 0 || s->whence > 2) {
            *errcode = KO_EINVAL;
            return KO_STREAM_ERROR;
        }
        off_t r = lseek(f->fd, s->offset, s->whence == 0 ? SEEK_SET : s->whence == 1 ? SEEK_CUR : SEEK_END);
        // The resulting position goes back in a 32-bit signed field, so one beyond INT32_MAX is
        // reported as EINVAL instead of being cut to a wrong number.
        if (r < 0 || r > INT32_MAX) {
            *errcode = r < 0 ? host_errno(errno) : (int)KO_EINVAL;
            return KO_STREAM_ERROR;
        }
        // The caller reads the new absolute position from the same structure: seeking by -10 from
        // the end of a 100-byte file puts 90 here.
        s->offset = (int32_t)r;
        return 0;
    }
    // Nothing to do: hf_write hands its data straight to the descriptor and keeps no buffer of its
    // own.
    if (request == KO_STREAM_FLUSH) {
        return 0;
    }
    *errcode = KO_EINVAL;
    return KO_STREAM_ERROR;
}

void hf_print(const ko_print_t *print, ko_obj_t self, ko_print_kind_t kind) {
    (void)kind;
    ko_printf(print, "<io.%q %p>", (qstr)ko_obj_get_type(self)->name, KO_OBJ_TO_PTR(self));
}

// Closes a file the program dropped without closing. It relies on fd being -1 whenever there is
// nothing to close, which host_open sets up before it opens anything.
ko_obj_t hf___del__(ko_obj_t self) {
    host_file_t *f = (host_file_t *)KO_OBJ_TO_PTR(self);
    if (f->fd >= 0) {
        close(f->fd);
        f->fd = -1;
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(hf___del___obj, hf___del__);

// Shared by both file types. The readline entries are the unbuffered variants, matching hf_read,
// which has no place to keep bytes read too far.
const ko_rom_map_elem_t hf_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&ko_stream_close_obj)},
    {KO_ROM_QSTR(KO_QSTR_seek), KO_ROM_PTR(&ko_stream_seek_obj)},
    {KO_ROM_QSTR(KO_QSTR_tell), KO_ROM_PTR(&ko_stream_tell_obj)},
    {KO_ROM_QSTR(KO_QSTR___del__), KO_ROM_PTR(&hf___del___obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ko_stream___enter___obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ko_stream___exit___obj)},
};
KO_DEFINE_CONST_DICT(hf_locals_dict, hf_locals_dict_table);

// Both tables use the same functions and differ only in the fifth value, 1 for the text type and 0
// for the bytes type; host_open picks between them by choosing the object's type.
const ko_stream_p_t hf_bytes_p = {0, hf_read, hf_write, hf_ioctl, 0, 0, 0, 0};
const ko_stream_p_t hf_text_p = {0, hf_read, hf_write, hf_ioctl, 1, 0, 0, 0};

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_host_fileio, KO_QSTR_FileIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, hf_print,
                         protocol, &hf_bytes_p,
                         locals_dict, &hf_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_host_textio, KO_QSTR_TextIOWrapper, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, hf_print,
                         protocol, &hf_text_p,
                         locals_dict, &hf_locals_dict);

namespace {

// ---- Volume methods ------------------------------------------------------------------------------

ko_obj_t host_open(ko_obj_t self, ko_obj_t path_in, ko_obj_t mode_in) {
    vfs_host_t *vol = host_self(self);
    const char *mode = arg_text(mode_in);
    int n_rwxa = 0, n_plus = 0, n_bt = 0;
    int acc = O_RDONLY;
    int extra = 0;
    const ko_obj_type_t *type = &ko_type_vfs_host_textio;
    // Letters may come in any order. "wb" gives O_WRONLY with O_CREAT | O_TRUNC and the bytes
    // type; "r" alone gives O_RDONLY and the text type, the default when neither 'b' nor 't' is
    // present.
    for (const char *m = mode; *m != '\0'; m++) {
        switch (*m) {
            case 'r': acc = O_RDONLY; n_rwxa++; break;
            case 'w': acc = O_WRONLY; extra |= O_CREAT | O_TRUNC; n_rwxa++; break;
            case 'x': acc = O_WRONLY; extra |= O_CREAT | O_EXCL; n_rwxa++; break;
            case 'a': acc = O_WRONLY; extra |= O_CREAT | O_APPEND; n_rwxa++; break;
            case '+': n_plus++; break;
            case 'b': type = &ko_type_vfs_host_fileio; n_bt++; break;
            case 't': type = &ko_type_vfs_host_textio; n_bt++; break;
            default: ko_arg_error_invalid(KO_QSTR_mode);
        }
    }
    // Exactly one of r, w, x and a is required, so "", "b" and "rw" are all refused, as are a
    // repeated '+' and "bt".
    if (n_rwxa != 1 || n_plus > 1 || n_bt > 1) {
        ko_arg_error_invalid(KO_QSTR_mode);
    }
    // Applied after the loop because '+' may stand before the letter that sets acc. extra is left
    // alone, so "w+" still truncates and "r+" still needs an existing file.
    if (n_plus) {
        acc = O_RDWR;
    }
    char host[HOST_PATH_MAX];
    bool exists;
    resolve(vol, arg_text(path_in), host, &exists);
    // Checked here so that a plain read of a missing file names the path as the program wrote it.
    // The opposite case, "x" on an existing file, is left to O_EXCL in open().
    if (!exists && !(extra & O_CREAT)) {
        ko_raise_OSError_errno_str(KO_ENOENT, path_in);
    }
    // The object first, so that no descriptor is lost if allocating raises.
    host_file_t *f = ko_obj_malloc_with_finaliser(host_file_t, type);
    // Must be set before anything below can raise: the finaliser would otherwise find an arbitrary
    // number in fd and close a descriptor that belongs to someone else.
    f->fd = -1;
    // host has its links resolved already, so O_NOFOLLOW only matters if the last component was
    // turned into a link since then; the open then fails instead of leaving the directory.
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    int fd = ::open(host, acc | extra | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        ko_raise_OSError_errno_str(host_errno(errno), path_in);
    }
    struct stat st;
    // A directory can be opened read-only without an error, so it has to be recognised afterwards.
    // The descriptor is not yet in the object, so it is closed by hand before raising.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        ko_raise_OSError_errno_str(21, path_in);  // EISDIR
    }
    // Appending starts at the end, so that tell() says where the next write goes.
    if ((extra & O_APPEND) && lseek(fd, 0, SEEK_END) < 0) {
        // Saved first because close() may overwrite errno.
        int e = errno;
        ::close(fd);
        ko_raise_OSError(host_errno(e));
    }
    f->fd = fd;
    return KO_OBJ_FROM_PTR(f);
}
KO_DEFINE_CONST_FUN_OBJ_3(host_open_obj, host_open);

// Builds the ten-item tuple of os.stat. Only type, size and modification time are real: the mode
// carries just the directory or regular-file bit without permissions, items 1 to 5 are zero, and
// the modification time fills all three time fields.
ko_obj_t host_stat_tuple(const struct stat &st) {
    ko_obj_t items[10];
    items[0] = KO_OBJ_NEW_SMALL_INT(S_ISDIR(st.st_mode) ? 0x4000 : 0x8000);
    for (size_t i = 1; i < 6; i++) {
        items[i] = KO_OBJ_NEW_SMALL_INT(0);
    }
    items[6] = ko_obj_new_int_from_uint((ko_uint_t)st.st_size);
    items[7] = items[8] = items[9] = ko_obj_new_int_from_uint((ko_uint_t)st.st_mtime);
    return ko_obj_new_tuple(10, items);
}

ko_obj_t host_stat(ko_obj_t self, ko_obj_t path_in) {
    char host[HOST_PATH_MAX];
    resolve_existing(host_self(self), arg_text(path_in), host);
    struct stat st;
    if (::stat(host, &st) != 0) {
        raise_host_errno();
    }
    return host_stat_tuple(st);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_stat_obj, host_stat);

ko_obj_t host_ilistdir(size_t n_args, const ko_obj_t *args) {
    vfs_host_t *vol = host_self(args[0]);
    // Without an argument the empty path resolves to the current directory.
    const char *path = n_args > 1 ? arg_text(args[1]) : "";
    // Names come back in the type of the argument: bytes for a bytes path, str otherwise.
    bool is_str = n_args < 2 || !ko_obj_is_type(args[1], &ko_type_bytes);
    char host[HOST_PATH_MAX];
    resolve_existing(vol, path, host);
    // Gathered at once, so that no directory handle stays open across Python code.
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    // Opened after the list is allocated, so a failed allocation there leaves no handle behind.
    DIR *d = opendir(host);
    if (d == nullptr) {
        raise_host_errno();
    }
    size_t hl = std::strlen(host);
    for (;;) {
        struct dirent *e = readdir(d);
        if (e == nullptr) {
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        char entry[HOST_PATH_MAX];
        size_t el = std::strlen(e->d_name);
        // An entry whose full path would not fit is left out of the listing instead of failing all
        // of it.
        if (hl + 1 + el + 1 > sizeof entry) {
            continue;
        }
        std::memcpy(entry, host, hl);
        entry[hl] = '/';
        std::memcpy(entry + hl + 1, e->d_name, el + 1);
        struct stat st;
        // lstat describes a link itself, so a link to a directory is listed as 0x8000 and one
        // leading outside reveals nothing about its target. An entry deleted since readdir saw it
        // is skipped.
        if (lstat(entry, &st) != 0) {
            continue;
        }
        ko_obj_t items[4];
        // Allocating may raise while the directory handle is open: the handler closes it.
        items[0] = KO_OBJ_NULL;
        items[1] = KO_OBJ_NEW_SMALL_INT(S_ISDIR(st.st_mode) ? 0x4000 : 0x8000);
        items[2] = KO_OBJ_NEW_SMALL_INT(0);
        items[3] = KO_OBJ_NEW_SMALL_INT((ko_int_t)(st.st_size & 0x3FFFFFFF));
        nlr_buf_t nlr;
        // The three allocations inside can raise past this C++ frame without running any cleanup,
        // so the raise is caught here, the directory closed and the same exception raised again.
        if (nlr_push(&nlr) == 0) {
            items[0] = is_str ? ko_obj_new_str(e->d_name, el)
                              : ko_obj_new_bytes((const uint8_t *)e->d_name, el);
            items[3] = ko_obj_new_int_from_uint((ko_uint_t)st.st_size);
            ko_obj_list_append(list, ko_obj_new_tuple(4, items));
            nlr_pop();
        } else {
            closedir(d);
            nlr_raise(KO_OBJ_FROM_PTR(nlr.ret_val));
        }
    }
    closedir(d);
    return ko_getiter(list, nullptr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(host_ilistdir_obj, 1, 2, host_ilistdir);

ko_obj_t host_mkdir(ko_obj_t self, ko_obj_t path_in) {
    char host[HOST_PATH_MAX];
    bool exists;
    resolve(host_self(self), arg_text(path_in), host, &exists);
    // Covers files as well as directories, and a link with an existing target, since resolve
    // reports the target as existing.
    if (exists) {
        ko_raise_OSError(KO_EEXIST);
    }
    // The process umask can take away further permission bits.
    if (::mkdir(host, 0755) != 0) {
        raise_host_errno();
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(host_mkdir_obj, host_mkdir);

// Shared body of remove and rmdir; want_dir says which kind is acceptable, and a mismatch is
// raised as EISDIR (21) or ENOTDIR (20) before anything is deleted. A directory that still has
// entries is refused by rmdir(2).
ko_obj_t host_remove_internal(ko_obj_t self, ko_obj_t path_in, bool want_dir) {
    vfs_host_t *vol = host_self(self);
    char host[HOST_PATH_MAX];
    resolve_existing(vol, arg_text(path_in), host);
    if (std::strcmp(host, vol->root) == 0) {
        ko_raise_OSError(KO_EPERM);
    }
    struct stat st;
    if (lstat(host, &st) != 0) {
        raise_host_errno();
    }
    bool is_dir = S_ISDIR(st.st_mode);
    if (is_dir && !want_dir) {
        ko_raise_OSError(21);
    }
    if (!is_dir && want_dir) {
        ko_raise_OSError(20);
    }
    if ((want_dir ? ::rmdir(host) : ::unlink(host)) != 0) {
        raise_host_errno();
    }
    return ko_const_none;
}
ko_obj_t host_remove(ko_obj_t self, ko_obj_t path_in) { return host_remove_internal(self, path_in, false); }
ko_obj_t host_rmdir(ko_obj_t self, ko_obj_t path_in) { return host_remove_internal(self, path_in, true); }
KO_DEFINE_CONST_FUN_OBJ_2(host_remove_obj, host_remove);
KO_DEFINE_CONST_FUN_OBJ_2(host_rmdir_obj, host_rmdir);

ko_obj_t host_rename(ko_obj_t self, ko_obj_t old_in, ko_obj_t new_in) {
    vfs_host_t *vol = host_self(self);
    char old_host[HOST_PATH_MAX];
    char new_host[HOST_PATH_MAX];
    resolve_existing(vol, arg_text(old_in), old_host);
    bool exists;
    // The new name may be absent, but its parent must exist inside the volume, so a rename cannot
    // create directories or move something out.
    resolve(vol, arg_text(new_in), new_host, &exists);
    if (std::strcmp(old_host, vol->root) == 0) {
        ko_raise_OSError(KO_EPERM);
    }
    if (exists) {
        struct stat st;
        // An existing file is replaced by rename(2), but an existing directory is refused even
        // when empty, where rename(2) could replace it by another directory. The same path on both
        // sides is let through to the call, which then changes nothing.
        if (::stat(new_host, &st) == 0 && S_ISDIR(st.st_mode) && std::strcmp(old_host, new_host) != 0) {
            ko_raise_OSError(21);
        }
    }
    // rename(2) onto the same file does nothing, so the source is never lost.
    if (::rename(old_host, new_host) != 0) {
        raise_host_errno();
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(host_rename_obj, host_rename);

ko_obj_t host_chdir(ko_obj_t self, ko_obj_t path_in) {
    vfs_host_t *vol = host_self(self);
    const char *path = arg_text(path_in);
    char host[HOST_PATH_MAX];
    resolve_existing(vol, path, host);
    struct stat st;
    if (::stat(host, &st) != 0) {
        raise_host_errno();
    }
    // Checked before cwd is touched, so a failed chdir leaves the current directory as it was.
    if (!S_ISDIR(st.st_mode)) {
        ko_raise_OSError(20);
    }
    char norm[VOL_PATH_MAX];
    // Stores the volume path, not the resolved host path, so getcwd shows link names as the
    // program used them. From "/a", chdir("../b") stores "/b". norm and cwd have the same size, so
    // the copy fits.
    normalise(vol, path, norm, sizeof norm);
    std::strcpy(vol->cwd, norm);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(host_chdir_obj, host_chdir);

ko_obj_t host_getcwd(ko_obj_t self) {
    vfs_host_t *vol = host_self(self);
    return ko_obj_new_str(vol->cwd, std::strlen(vol->cwd));
}
KO_DEFINE_CONST_FUN_OBJ_1(host_getcwd_obj, host_getcwd);

// Fixed answers for any path: 512 for both block sizes, 255 for the longest name and zero for the
// rest, so a program reading the free space sees 0 and not the host disk's figure.
ko_obj_t host_statvfs(ko_obj_t self, ko_obj_t path_in) {
    (void)self;
    (void)path_in;
    ko_obj_t items[10];
    for (size_t i = 0; i < 10; i++) {
        items[i] = KO_OBJ_NEW_SMALL_INT(0);
    }
    items[0] = items[1] = KO_OBJ_NEW_SMALL_INT(512);
    items[9] = KO_OBJ_NEW_SMALL_INT(255);
    return ko_obj_new_tuple(10, items);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_statvfs_obj, host_statvfs);

// Stands in for both mount and umount, hence the range of one to three arguments with self
// included. There is nothing to set up or release, as vfs_host_mount_root has already filled in
// the volume.
ko_obj_t host_nothing(size_t n_args, const ko_obj_t *args) {
    (void)n_args;
    (void)args;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(host_nothing_obj, 1, 3, host_nothing);

// Tells the import code whether a path is a file, a directory or absent. resolve raises for a
// missing parent or a path leading outside, and here any raise has to read as absent so that an
// import can go on to its next candidate: looking for "lib/x.py" without a "lib" gives NO_EXIST.
ko_import_stat_t host_import_stat(ko_obj_t self, const char *path) {
    vfs_host_t *vol = host_self(self);
    // volatile because it is read after a possible non-local jump back to nlr_push, when an
    // ordinary local might be held in a stale register.
    volatile ko_import_stat_t result = KO_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        char host[HOST_PATH_MAX];
        bool exists;
        resolve(vol, path, host, &exists);
        struct stat st;
        if (exists && ::stat(host, &st) == 0) {
            result = S_ISDIR(st.st_mode) ? KO_IMPORT_STAT_DIR : KO_IMPORT_STAT_FILE;
        }
        nlr_pop();
    }
    return result;
}

const ko_vfs_proto_t host_proto = {KO_QSTR_vfs, host_import_stat};

const ko_rom_map_elem_t host_locals_dict_table[] = {
    {KO_ROM_QSTR(KO_QSTR_mount), KO_ROM_PTR(&host_nothing_obj)},
    {KO_ROM_QSTR(KO_QSTR_umount), KO_ROM_PTR(&host_nothing_obj)},
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&host_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_ilistdir), KO_ROM_PTR(&host_ilistdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_mkdir), KO_ROM_PTR(&host_mkdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_rmdir), KO_ROM_PTR(&host_rmdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_chdir), KO_ROM_PTR(&host_chdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_getcwd), KO_ROM_PTR(&host_getcwd_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&host_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_rename), KO_ROM_PTR(&host_rename_obj)},
    {KO_ROM_QSTR(KO_QSTR_stat), KO_ROM_PTR(&host_stat_obj)},
    {KO_ROM_QSTR(KO_QSTR_statvfs), KO_ROM_PTR(&host_statvfs_obj)},
};
KO_DEFINE_CONST_DICT(host_locals_dict, host_locals_dict_table);

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(ko_type_vfs_host, KO_QSTR_VfsHost, KO_TYPE_FLAG_NONE,
                         protocol, &host_proto,
                         locals_dict, &host_locals_dict);

namespace {
// Static: the volume outlives every interpreter instance, like the internal drive.
vfs_host_t host_root_volume;
// Static like the volume, because the mount table links to this entry by address.
ko_vfs_mount_t host_root_mount;
}  // namespace

// Resolves the directory before it writes to the static volume, so a failure returns false and
// leaves an earlier mount as it was.
bool vfs_host_mount_root(const char *host_dir) {
    char real[HOST_PATH_MAX];
    if (realpath(host_dir, real) == nullptr) {
        return false;
    }
    size_t len = std::strlen(real);
    // Stops at length 1 so that the host's "/" keeps its only character and can be recognised
    // below.
    while (len > 1 && real[len - 1] == '/') {
        real[--len] = '\0';
    }
    host_root_volume.base.type = &ko_type_vfs_host;
    std::memcpy(host_root_volume.root, real, len + 1);
    // The host's "/" itself: paths are built as root + "/name".
    host_root_volume.root_len = (len == 1) ? 0 : len;
    if (len == 1) {
        host_root_volume.root[0] = '\0';
    }
    // Each mount starts at the top, since a directory left over from an earlier one may not exist
    // in the new root.
    std::strcpy(host_root_volume.cwd, "/");
    host_root_mount.str = "/";
    host_root_mount.len = 1;
    host_root_mount.obj = KO_OBJ_FROM_PTR(&host_root_volume);
    host_root_mount.next = nullptr;
    // Replace an earlier mount of the same entry rather than linking it twice.
    ko_vfs_mount_t **link = &KO_STATE_VM(vfs_mount_table);
    while (*link != nullptr && *link != &host_root_mount) {
        link = &(*link)->next;
    }
    *link = &host_root_mount;
    // Relative paths now go to this volume, starting at the cwd set above.
    KO_STATE_VM(vfs_cur) = &host_root_mount;
    return true;
}
