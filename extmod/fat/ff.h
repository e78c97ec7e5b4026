// FAT12/16/32 file-system engine with long file names, one FATFS object per volume.
// Owns the on-disk format; storage is reached only through the disk_* functions the caller defines.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LBA_t = uint32_t;
using FSIZE_t = uint32_t;
using TCHAR = char;  // path and name texts are UTF-8

constexpr UINT FF_SECTOR_SIZE = 512;
constexpr UINT FF_MAX_LFN = 255;                    // UTF-16 units in a long name
constexpr UINT FF_NAME_BUF = FF_MAX_LFN * 3 + 1;    // the longest name as UTF-8, plus NUL

// Result codes; the order is fixed (callers index tables by it).
enum FRESULT : int {
    FR_OK = 0,
    FR_DISK_ERR,             // 1: the disk functions reported an error
    FR_INT_ERR,              // 2: the volume's structures are inconsistent
    FR_NOT_READY,            // 3: the device did not initialise
    FR_NO_FILE,              // 4
    FR_NO_PATH,              // 5
    FR_INVALID_NAME,         // 6
    FR_DENIED,               // 7: directory full, not empty, read-only entry, volume full
    FR_EXIST,                // 8
    FR_INVALID_OBJECT,       // 9: file or directory object not open or volume remounted
    FR_WRITE_PROTECTED,      // 10
    FR_INVALID_DRIVE,        // 11
    FR_NOT_ENABLED,          // 12: the volume object is null
    FR_NO_FILESYSTEM,        // 13: the medium holds no FAT volume
    FR_MKFS_ABORTED,         // 14: the requested format does not fit the medium
    FR_TIMEOUT,              // 15
    FR_LOCKED,               // 16
    FR_NOT_ENOUGH_CORE,      // 17: a caller-supplied buffer is too small
    FR_TOO_MANY_OPEN_FILES,  // 18
    FR_INVALID_PARAMETER,    // 19
};

// Disk function results and status bits.
enum DRESULT : int { RES_OK = 0, RES_ERROR = 1, RES_WRPRT = 2, RES_NOTRDY = 3, RES_PARERR = 4 };
using DSTATUS = BYTE;
constexpr DSTATUS STA_NOINIT = 0x01;
constexpr DSTATUS STA_NODISK = 0x02;
constexpr DSTATUS STA_PROTECT = 0x04;

// disk_ioctl commands.
constexpr BYTE CTRL_SYNC = 0;         // write back cached data
constexpr BYTE GET_SECTOR_COUNT = 1;  // LBA_t: sectors on the device
constexpr BYTE GET_SECTOR_SIZE = 2;   // WORD: bytes per sector (must be 512)
constexpr BYTE GET_BLOCK_SIZE = 3;    // DWORD: erase-block size in sectors
constexpr BYTE CTRL_TRIM = 4;         // LBA_t[2]: sectors no longer in use
constexpr BYTE IOCTL_INIT = 5;        // DSTATUS: initialise the device
constexpr BYTE IOCTL_STATUS = 6;      // DSTATUS: STA_PROTECT when the volume may not be written

// Access-mode bits of f_open.
constexpr BYTE FA_READ = 0x01;
constexpr BYTE FA_WRITE = 0x02;
constexpr BYTE FA_OPEN_EXISTING = 0x00;
constexpr BYTE FA_CREATE_NEW = 0x04;
constexpr BYTE FA_CREATE_ALWAYS = 0x08;
constexpr BYTE FA_OPEN_ALWAYS = 0x10;
constexpr BYTE FA_OPEN_APPEND = 0x30;

// Attribute bits.
constexpr BYTE AM_RDO = 0x01;
constexpr BYTE AM_HID = 0x02;
constexpr BYTE AM_SYS = 0x04;
constexpr BYTE AM_VOL = 0x08;
constexpr BYTE AM_DIR = 0x10;
constexpr BYTE AM_ARC = 0x20;

// f_mkfs option bits.
constexpr BYTE FM_FAT = 0x01;    // FAT12 or FAT16, by cluster count
constexpr BYTE FM_FAT32 = 0x02;
constexpr BYTE FM_EXFAT = 0x04;  // not supported; ignored when another type is allowed
constexpr BYTE FM_ANY = 0x07;
constexpr BYTE FM_SFD = 0x08;    // no partition table: the volume starts at sector 0

// Volume types.
constexpr BYTE FS_FAT12 = 1;
constexpr BYTE FS_FAT16 = 2;
constexpr BYTE FS_FAT32 = 3;

// f_lseek offset that builds the cluster link map instead of seeking.
constexpr FSIZE_t CREATE_LINKMAP = 0xFFFFFFFF;

// A volume. The caller sets drv (handed to the disk functions) and part before the first call;
// everything else belongs to the engine. win/winsect/fatbase are public for the mass-storage glue,
// which refreshes win when the host overwrites sector winsect.
struct FATFS {
    void *drv = nullptr;   // the caller's drive handle
    BYTE part = 0;         // MBR partition 1..4, or 0: whole medium if it starts with a volume, else the first FAT partition
    BYTE fs_type = 0;      // 0 while not mounted, else FS_FAT12/16/32
    BYTE n_fats = 0;
    BYTE wflag = 0;        // win holds changes not yet written
    BYTE fsi_state = 0;    // FAT32 FSInfo bookkeeping (internal)
    BYTE wprot = 0;        // the device reported write protection at the last check (internal)
    WORD id = 0;           // mount generation; open objects of an earlier mount become invalid
    WORD n_rootdir = 0;    // FAT12/16 root entries
    WORD csize = 0;        // sectors per cluster
    DWORD n_fatent = 0;    // clusters + 2
    DWORD fsize = 0;       // sectors per FAT
    DWORD last_clst = 0;   // allocation hint
    DWORD free_clst = 0;   // free clusters, 0xFFFFFFFF while unknown
    DWORD cdir = 0;        // current directory's start cluster, 0 = root
    LBA_t volbase = 0;     // first sector of the volume
    LBA_t volsize = 0;
    LBA_t fsinfo = 0;      // FAT32 FSInfo sector (absolute), 0 = none
    LBA_t fatbase = 0;     // first sector of the first FAT
    LBA_t dirbase = 0;     // FAT12/16: first root sector; FAT32: root cluster
    LBA_t database = 0;    // first sector of cluster 2
    LBA_t winsect = 0xFFFFFFFF;  // sector held in win, 0xFFFFFFFF for none
    alignas(4) BYTE win[FF_SECTOR_SIZE];
    WORD lfnbuf[FF_MAX_LFN + 1];  // scratch for long names (the engine is not re-entrant per volume)
};

// Identity of an open file or directory (internal).
struct FFOBJID {
    FATFS *fs = nullptr;
    WORD id = 0;
    BYTE attr = 0;
    DWORD sclust = 0;      // start cluster, 0 = none (or the FAT12/16 root)
    FSIZE_t objsize = 0;
};

struct FIL {
    FFOBJID obj;
    BYTE flag = 0;         // access mode and state bits (internal)
    BYTE err = 0;          // sticky error of this file
    FSIZE_t fptr = 0;      // read/write position
    DWORD clust = 0;       // cluster of fptr (internal)
    LBA_t sect = 0;        // sector held in buf, 0 = none
    LBA_t dir_sect = 0;    // sector of the short entry
    UINT dir_ofs = 0;      // its byte offset in that sector
    // Fast-seek link map, set by the caller after f_open. f_lseek(fp, CREATE_LINKMAP) fills it:
    // cltbl[0] holds the table length in DWORDs on entry and the length needed on return
    // (2 per fragment + 2); FR_NOT_ENOUGH_CORE when it did not fit.
    DWORD *cltbl = nullptr;
    DWORD lp_mark = 0;     // loop detection along the chain (internal)
    DWORD lp_len = 0;
    DWORD lp_pow = 0;
    alignas(4) BYTE buf[FF_SECTOR_SIZE];
};

struct FF_DIR {
    FFOBJID obj;
    DWORD dptr = 0;        // byte offset of the current entry in the directory
    DWORD clust = 0;       // its cluster
    LBA_t sect = 0;        // its sector, 0 at the end
    UINT ofs = 0;          // its byte offset in the sector
    DWORD blk_ofs = 0;     // offset of the first entry of the current name, 0xFFFFFFFF if none
    BYTE fn[12];           // short name being worked on (internal)
};

struct FILINFO {
    FSIZE_t fsize = 0;
    WORD fdate = 0;
    WORD ftime = 0;
    BYTE fattrib = 0;
    TCHAR altname[40];         // the short name (8.3, up to 12 characters)
    TCHAR fname[FF_NAME_BUF];  // the long name, or the short name when there is none; "" at the end of a listing
};

// Storage functions, defined by the caller. drv is FATFS::drv.
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);
DWORD get_fattime();  // date in bits 31-16 (years since 1980, month, day), time in 15-0 (h, m, s/2)
DWORD make_volid();

// Volume.
[[nodiscard]] FRESULT f_mount(FATFS *fs);   // FR_NO_FILESYSTEM: no FAT volume on the medium
[[nodiscard]] FRESULT f_umount(FATFS *fs);  // write back and forget the volume
[[nodiscard]] FRESULT f_syncfs(FATFS *fs);  // write back, FSInfo included
[[nodiscard]] FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);
[[nodiscard]] FRESULT f_getfree(FATFS *fs, DWORD *nclst);
[[nodiscard]] FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);  // label: 12*3+1 bytes suffice
[[nodiscard]] FRESULT f_setlabel(FATFS *fs, const TCHAR *label);

// Files.
[[nodiscard]] FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
[[nodiscard]] FRESULT f_close(FIL *fp);
[[nodiscard]] FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
[[nodiscard]] FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
[[nodiscard]] FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
[[nodiscard]] FRESULT f_truncate(FIL *fp);
[[nodiscard]] FRESULT f_sync(FIL *fp);
inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
inline FSIZE_t f_size(const FIL *fp) { return fp->obj.objsize; }

// Directories and paths.
[[nodiscard]] FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path);
[[nodiscard]] FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);  // fno null: rewind
[[nodiscard]] FRESULT f_closedir(FF_DIR *dp);
[[nodiscard]] FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
[[nodiscard]] FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
[[nodiscard]] FRESULT f_unlink(FATFS *fs, const TCHAR *path);
[[nodiscard]] FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
[[nodiscard]] FRESULT f_chdir(FATFS *fs, const TCHAR *path);
[[nodiscard]] FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
[[nodiscard]] FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);  // fdate/ftime
[[nodiscard]] FRESULT f_chmod(FATFS *fs, const TCHAR *path, BYTE attr, BYTE mask);
