// Internal interfaces shared by the FAT engine's source files: byte access, the sector window,
// FAT entries, cluster chains, directory walking and names. Not for callers of the engine.
#pragma once

#include "extmod/fat/ff.h"

#include <cstring>

namespace ffx {

inline WORD ld16(const BYTE *p) { return WORD(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE *p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
inline void st16(BYTE *p, WORD v) { p[0] = BYTE(v); p[1] = BYTE(v >> 8); }
inline void st32(BYTE *p, DWORD v) {
    p[0] = BYTE(v); p[1] = BYTE(v >> 8); p[2] = BYTE(v >> 16); p[3] = BYTE(v >> 24);
}

constexpr UINT SS = FF_SECTOR_SIZE;
constexpr LBA_t NO_SECTOR = 0xFFFFFFFF;
constexpr DWORD EOC = 0x0FFFFFFF;          // end of chain, as get_fat reports it for every type
constexpr DWORD CHAIN_ERR = 1;             // get_fat: structural error
constexpr DWORD DISK_FAIL = 0xFFFFFFFF;    // get_fat / create_chain: disk error
constexpr DWORD UNKNOWN = 0xFFFFFFFF;      // free count not known
constexpr DWORD MAX_DIR_BYTES = 0x200000;  // 65536 entries: the largest directory the format allows
constexpr UINT MAX_LFN_ENTRIES = 20;       // 20 * 13 >= 255

// Directory entry layout.
constexpr UINT DIR_NAME = 0, DIR_ATTR = 11, DIR_NTRES = 12, DIR_CRTTIME = 14, DIR_CRTDATE = 16,
               DIR_ACCDATE = 18, DIR_CLUSHI = 20, DIR_WRTTIME = 22, DIR_WRTDATE = 24,
               DIR_CLUSLO = 26, DIR_SIZE = 28, DIR_SZ = 32;
constexpr BYTE AM_LFN = 0x0F;
constexpr BYTE AM_MASK = 0x3F;
constexpr BYTE DDEM = 0xE5;   // deleted entry
constexpr BYTE LLEF = 0x40;   // last long-name entry of a sequence
constexpr BYTE NT_BODY_LOW = 0x08, NT_EXT_LOW = 0x10;

// Name status, kept in FF_DIR::fn[NSFLAG].
constexpr UINT NSFLAG = 11;
constexpr BYTE NS_LOSS = 0x01;    // the short name is not the name: needs a numeric tail, match by long name only
constexpr BYTE NS_LFN = 0x02;     // needs long-name entries
constexpr BYTE NS_LAST = 0x04;    // last segment of the path
constexpr BYTE NS_BODY = 0x08;    // body all lower case (stored as NT_BODY_LOW)
constexpr BYTE NS_EXT = 0x10;     // extension all lower case
constexpr BYTE NS_DOT = 0x20;     // "." or ".."
constexpr BYTE NS_NONAME = 0x80;  // empty segment: the path named the directory it started from

// FSInfo states (FATFS::fsi_state).
constexpr BYTE FSI_NONE = 0;       // no usable FSInfo sector
constexpr BYTE FSI_CLEAN = 1;      // the sector holds what memory holds
constexpr BYTE FSI_STALE = 2;      // memory changed; the sector still claims a count
constexpr BYTE FSI_UNKNOWN = 3;    // the sector says "unknown"; memory may differ freely

// File state bits in FIL::flag besides the FA_ access bits.
constexpr BYTE FA_SEEKEND = 0x20;
constexpr BYTE FA_MODIFIED = 0x40;
constexpr BYTE FA_DIRTY = 0x80;

// Volume access.
FRESULT mount_volume(FATFS *fs, bool for_write);
FRESULT disk_result(DRESULT r);
FRESULT sync_window(FATFS *fs);
FRESULT move_window(FATFS *fs, LBA_t sect);
inline void mark_dirty(FATFS *fs) { fs->wflag = 1; }
FRESULT sync_fs(FATFS *fs);  // window, FSInfo invalidation, device sync
FRESULT write_fsinfo(FATFS *fs, bool real_counts);

// FAT entries and chains.
DWORD get_fat(FATFS *fs, DWORD clst);   // 0 free, next cluster, EOC, CHAIN_ERR or DISK_FAIL
FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val);
FRESULT remove_chain(FATFS *fs, DWORD clst, DWORD pclst);
DWORD create_chain(FATFS *fs, DWORD clst);  // new cluster, 0 when full, CHAIN_ERR, DISK_FAIL
void free_changed(FATFS *fs, int delta);
inline bool valid_clust(const FATFS *fs, DWORD c) { return c >= 2 && c < fs->n_fatent; }
inline LBA_t clst2sect(const FATFS *fs, DWORD c) {
    return valid_clust(fs, c) ? fs->database + (c - 2) * fs->csize : 0;
}
inline DWORD clust_bytes(const FATFS *fs) { return DWORD(fs->csize) * SS; }
inline DWORD root_sclust(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? fs->dirbase : 0; }
DWORD ld_clust(const FATFS *fs, const BYTE *e);
void st_clust(const FATFS *fs, BYTE *e, DWORD c);
FRESULT validate(FFOBJID *obj, FATFS **rfs);

// Directories.
FRESULT dir_sdi(FF_DIR *dp, DWORD ofs);
FRESULT dir_next(FF_DIR *dp, bool stretch);
FRESULT dir_clear(FATFS *fs, DWORD clst, const BYTE *first);
inline BYTE *dir_entry(FF_DIR *dp) { return dp->obj.fs->win + dp->ofs; }
FRESULT follow_path(FF_DIR *dp, const TCHAR *path);
FRESULT dir_read(FF_DIR *dp, bool vol);
FRESULT dir_register(FF_DIR *dp, DWORD exclude);
FRESULT dir_remove(FF_DIR *dp);
void get_fileinfo(FF_DIR *dp, FILINFO *fno);
BYTE sfn_sum(const BYTE *sfn);

// Text.
DWORD utf8_next(const TCHAR **p);                 // code point, or 0xFFFFFFFF on bad UTF-8
UINT utf16_to_utf8(const WORD *s, TCHAR *out, UINT size);  // bytes written without NUL; 0 if too small
UINT put_utf8(DWORD cp, TCHAR *out);              // 1..4 bytes
WORD wtoupper(WORD c);
WORD oem2uni(BYTE c);
BYTE uni2oem(WORD c);                            // 0 when not representable
UINT sfn_to_utf8(const BYTE *sfn, BYTE ntres, TCHAR *out, UINT size);  // 11-byte name

}  // namespace ffx
