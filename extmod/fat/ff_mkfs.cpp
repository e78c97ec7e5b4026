// FAT engine formatter: chooses the FAT type and cluster size for a medium and writes the boot
// sector, FSInfo, tables and root directory, inside partition 1 of an MBR unless FM_SFD is given.
#include "extmod/fat/ff_internal.h"

using namespace ffx;

namespace {

// Only meaningful once plan() has returned Ok; an early TooFew leaves some fields set and others
// stale. Sizes are in sectors, except nroot, which counts directory entries and stays 0 on FAT32.
struct Layout {
    BYTE fmt = 0;
    DWORD csize = 0;
    DWORD rsv = 0;
    DWORD nroot = 0;
    DWORD fatsz = 0;
    DWORD nclst = 0;
};

constexpr DWORD kNumFats = 1;  // one table: half the writes per allocation on flash
constexpr DWORD kMaxFat16Au = 64;  // 32 KiB clusters: the largest every host accepts

// Tells the searches which way to move: TooMany calls for larger clusters, TooFew for smaller ones
// or a narrower FAT type.
enum class Fit { Ok, TooFew, TooMany };

// The 2 added entries are the reserved ones ahead of cluster 2. FAT12 packs two entries into three
// bytes, so an odd count rounds up: n = 3 gives 5 entries and 8 bytes.
DWORD fat_bytes(BYTE fmt, DWORD n) {
    uint64_t e = uint64_t(n) + 2;
    return DWORD(fmt == FS_FAT32 ? e * 4 : fmt == FS_FAT16 ? e * 2 : (e * 3 + 1) / 2);
}

// Computes the cluster count for a type and cluster size. The table is sized for every sector
// being data, which may leave a few spare table sectors but never too few.
Fit plan(LBA_t sz, BYTE fmt, DWORD au, Layout *l) {
    l->fmt = fmt;
    l->csize = au;
    l->rsv = fmt == FS_FAT32 ? 32 : 1;
    l->nroot = fmt == FS_FAT32 ? 0 : (sz >= 16384 ? 512 : sz >= 2048 ? 256 : 64);
    DWORD rootsecs = l->nroot * DIR_SZ / SS;
    // Also keeps the unsigned subtraction below from wrapping on a tiny volume.
    if (sz <= l->rsv + rootsecs + 2) return Fit::TooFew;
    DWORD upper = (sz - l->rsv - rootsecs) / au;
    l->fatsz = (fat_bytes(fmt, upper) + SS - 1) / SS;
    uint64_t sys = uint64_t(l->rsv) + uint64_t(kNumFats) * l->fatsz + rootsecs;
    // Demands room for at least one cluster, and so keeps sz - sys from going negative.
    if (sys + au > sz) return Fit::TooFew;
    l->nclst = DWORD((sz - sys) / au);
    if (fmt == FS_FAT12) {
        // A bigger table than needed keeps the count inside the FAT12 range.
        while (l->nclst > 4084 && l->nclst > 0) {
            // Each added table sector takes one from the data area. With one-sector clusters, 4090
            // clusters come down to 4084 after six passes; larger clusters may need several passes
            // to lose one.
            l->fatsz++;
            sys += kNumFats;
            if (sys + au > sz) return Fit::TooFew;
            l->nclst = DWORD((sz - sys) / au);
        }
        return Fit::Ok;
    }
    if (fmt == FS_FAT16) {
        // Drivers tell the FAT type from the cluster count alone, so a count outside 4085 to 65524
        // would be read back with the wrong entry width.
        if (l->nclst < 4085) return Fit::TooFew;
        return l->nclst > 65524 ? Fit::TooMany : Fit::Ok;
    }
    if (l->nclst < 65525) return Fit::TooFew;
    return l->nclst > 0x0FFFFFF5 ? Fit::TooMany : Fit::Ok;
}

// Tries FAT16 first, doubling the cluster size while there are too many clusters. For 1,000,000
// sectors, 8 per cluster gives about 125,000, still too many, and 16 gives about 62,000, which
// fits. A size given by the caller is tried once only.
bool plan_fat(LBA_t sz, DWORD au, Layout *l) {
    for (DWORD pau = au ? au : 1; pau <= 128; pau *= 2) {
        Fit f16 = plan(sz, FS_FAT16, pau, l);
        if (f16 == Fit::Ok) return true;
        if (f16 == Fit::TooFew) {
            // Larger clusters would only lower the count further, so FAT12 at this same size is
            // the last choice.
            return plan(sz, FS_FAT12, pau, l) == Fit::Ok;
        }
        if (au || pau >= kMaxFat16Au) return false;
    }
    return false;
}

bool plan_fat32(LBA_t sz, DWORD au, Layout *l) {
    DWORD pau = au;
    if (!pau) {
        pau = sz < 532480 ? 1 : sz < 16777216 ? 8 : sz < 33554432 ? 16 : sz < 67108864 ? 32 : 64;
    }
    for (;;) {
        Fit f = plan(sz, FS_FAT32, pau, l);
        if (f == Fit::Ok) return true;
        // Halving raises the cluster count, so it can't cure TooMany. Stopping at 1 keeps pau from
        // reaching 0, which plan() divides by.
        if (au || f == Fit::TooMany || pau == 1) return false;
        pau /= 2;
    }
}

// Packs a sector number as a 3-byte cylinder/head/sector address for 255 heads and 63 sectors,
// with sectors counted from 1. LBA 2048 becomes cylinder 0, head 32, sector 33.
void chs(BYTE *p, LBA_t lba) {
    DWORD c = lba / (255 * 63);
    DWORD h = (lba / 63) % 255;
    DWORD s = lba % 63 + 1;
    // The cylinder field has 10 bits; anything beyond it is stored as the largest address, bytes
    // FE FF FF.
    if (c > 1023) {
        c = 1023; h = 254; s = 63;
    }
    p[0] = BYTE(h);
    p[1] = BYTE(s | ((c >> 2) & 0xC0));
    p[2] = BYTE(c);
}

// Takes a sector number counted from the start of the device, so callers add b_vol themselves.
FRESULT put(FATFS *fs, const BYTE *buf, LBA_t sect) {
    return disk_result(disk_write(fs->drv, buf, sect, 1));
}

}  // namespace

// Settles the whole layout before writing any sector, so a refused request leaves the medium's
// contents alone. Only the first SS bytes of work are used, and each stage rebuilds them.
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
    if (!fs) return FR_NOT_ENABLED;
    if (!work || len < SS) return FR_NOT_ENOUGH_CORE;
    BYTE *buf = static_cast<BYTE *>(work);
    fs->fs_type = 0;  // whatever was mounted is gone
    fs->id++;
    // Drops the cached sector without writing it back; a late flush would put old data over the
    // new volume.
    fs->winsect = NO_SECTOR;
    fs->wflag = 0;

    DSTATUS st = 0;
    DRESULT r = disk_ioctl(fs->drv, IOCTL_INIT, &st);
    // Other error codes pass, so a driver that doesn't support this request can still be
    // formatted.
    if ((r == RES_OK && (st & STA_NOINIT)) || r == RES_NOTRDY || r == RES_ERROR) return FR_NOT_READY;
    st = 0;
    if (disk_ioctl(fs->drv, IOCTL_STATUS, &st) == RES_OK && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    WORD ssize = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ssize) == RES_OK && ssize != SS) {
        return FR_MKFS_ABORTED;
    }
    LBA_t sz_drv = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &sz_drv) != RES_OK) return FR_DISK_ERR;

    // Cluster size: 0 automatic, up to 128 a sector count, otherwise bytes.
    DWORD pau = au;
    // With 512-byte sectors, 4096 becomes 8 sectors.
    if (pau > 128) {
        if (pau % SS) return FR_INVALID_PARAMETER;
        pau /= SS;
    }
    // Rejects sizes that aren't a power of two, as in 6 & 5 = 4, while 0 passes and stays
    // automatic.
    if (pau > 128 || (pau & (pau - 1))) return FR_INVALID_PARAMETER;

    BYTE types = opt & (FM_FAT | FM_FAT32);
    if (!(opt & FM_ANY)) types = FM_FAT | FM_FAT32;
    if (!types) return FR_INVALID_PARAMETER;  // exFAT alone is not supported

    LBA_t b_vol = 0, sz_vol = sz_drv;
    bool new_mbr = false;
    if (!(opt & FM_SFD)) {
        // Keep a partition table that already describes partition `part` (the flash device
        // presents a fixed one); otherwise write one with a single partition.
        bool have = false;
        if (fs->part >= 1 && fs->part <= 4) {
            if (disk_read(fs->drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
            const BYTE *pe = buf + 446 + 16 * (fs->part - 1);
            LBA_t ps = ld32(pe + 8), pn = ld32(pe + 12);
            // The sum is taken in 64 bits so that a corrupt entry can't wrap round and appear to
            // fit the device.
            if (ld16(buf + 510) == 0xAA55 && pe[4] != 0 && ps != 0 && pn != 0 &&
                uint64_t(ps) + pn <= sz_drv) {
                b_vol = ps;
                sz_vol = pn;
                have = true;
            }
        } else if (fs->part > 4) {
            return FR_INVALID_PARAMETER;
        }
        if (!have) {
            b_vol = sz_drv >= 131072 ? 2048 : sz_drv >= 16384 ? 63 : 1;
            if (sz_drv <= b_vol) return FR_MKFS_ABORTED;
            sz_vol = sz_drv - b_vol;
            new_mbr = true;
        }
    }
    if (sz_vol < 64) return FR_MKFS_ABORTED;

    Layout l;
    bool ok = false;
    // With both types allowed, FAT32 goes first only from 1048576 sectors up; the other family is
    // the fallback either way.
    bool want32 = (types & FM_FAT32) && (!(types & FM_FAT) || sz_vol >= 1048576);
    if (want32) {
        ok = plan_fat32(sz_vol, pau, &l);
        if (!ok && (types & FM_FAT)) ok = plan_fat(sz_vol, pau, &l);
    } else {
        ok = plan_fat(sz_vol, pau, &l);
        if (!ok && (types & FM_FAT32)) ok = plan_fat32(sz_vol, pau, &l);
    }
    if (!ok) return FR_MKFS_ABORTED;

    DWORD volid = make_volid();
    DWORD rootsecs = l.nroot * DIR_SZ / SS;
    LBA_t fatbase = b_vol + l.rsv;
    LBA_t database = fatbase + kNumFats * l.fatsz + rootsecs;
    FRESULT res;

    // Boot sector.
    std::memset(buf, 0, SS);
    bool f32 = l.fmt == FS_FAT32;
    buf[0] = 0xEB;
    buf[1] = f32 ? 0x58 : 0x3C;
    buf[2] = 0x90;
    std::memcpy(buf + 3, "MSWIN4.1", 8);
    st16(buf + 11, SS);
    buf[13] = BYTE(l.csize);
    st16(buf + 14, WORD(l.rsv));
    buf[16] = BYTE(kNumFats);
    st16(buf + 17, WORD(l.nroot));
    // The total goes in just one of two fields, the other staying 0: 65535 sectors fit the 16-bit
    // one, 65536 need the 32-bit one.
    if (!f32 && sz_vol < 0x10000) {
        st16(buf + 19, WORD(sz_vol));
    } else {
        st32(buf + 32, sz_vol);
    }
    buf[21] = 0xF8;
    st16(buf + 24, 63);
    st16(buf + 26, 255);
    st32(buf + 28, b_vol);
    UINT ext;
    if (f32) {
        // The 16-bit table size at offset 22 stays 0 here, which marks the volume as FAT32. The
        // next values name root cluster 2, FSInfo sector 1 and backup boot sector 6, matching the
        // writes below.
        st32(buf + 36, l.fatsz);
        st32(buf + 44, 2);
        st16(buf + 48, 1);
        st16(buf + 50, 6);
        ext = 64;
    } else {
        st16(buf + 22, WORD(l.fatsz));
        ext = 36;
    }
    buf[ext] = 0x80;
    buf[ext + 2] = 0x29;
    st32(buf + ext + 3, volid);
    std::memcpy(buf + ext + 7, "NO NAME    ", 11);
    std::memcpy(buf + ext + 18, f32 ? "FAT32   " : l.fmt == FS_FAT16 ? "FAT16   " : "FAT12   ", 8);
    st16(buf + 510, 0xAA55);
    res = put(fs, buf, b_vol);
    if (res == FR_OK && f32) res = put(fs, buf, b_vol + 6);
    if (res != FR_OK) return res;

    if (f32) {
        std::memset(buf, 0, SS);
        st32(buf, 0x41615252);
        st32(buf + 484, 0x61417272);
        st32(buf + 488, l.nclst - 1);  // the root directory holds cluster 2
        st32(buf + 492, 2);
        st32(buf + 508, 0xAA550000);
        res = put(fs, buf, b_vol + 1);
        if (res == FR_OK) res = put(fs, buf, b_vol + 7);
        if (res != FR_OK) return res;
    }

    // Tables: entries 0 and 1 are reserved (media byte, end marks); FAT32's root takes cluster 2.
    for (DWORD i = 0; i < kNumFats; i++) {
        for (DWORD s = 0; s < l.fatsz; s++) {
            // Cleared on every pass, or the reserved entries of the first sector would be repeated
            // through the table.
            std::memset(buf, 0, SS);
            if (s == 0) {
                if (f32) {
                    st32(buf, 0x0FFFFFF8);
                    st32(buf + 4, 0x0FFFFFFF);
                    st32(buf + 8, 0x0FFFFFFF);
                } else if (l.fmt == FS_FAT16) {
                    st32(buf, 0xFFFFFFF8);
                } else {
                    buf[0] = 0xF8; buf[1] = 0xFF; buf[2] = 0xFF;
                }
            }
            res = put(fs, buf, fatbase + i * l.fatsz + s);
            if (res != FR_OK) return res;
        }
    }
    // Root directory.
    std::memset(buf, 0, SS);
    // FAT32's root is an ordinary one-cluster chain; the other types use a fixed area between
    // table and data. Zeroed entries mark the end of the directory.
    DWORD nroot_secs = f32 ? l.csize : rootsecs;
    LBA_t rootbase = f32 ? database : fatbase + kNumFats * l.fatsz;
    for (DWORD s = 0; s < nroot_secs; s++) {
        res = put(fs, buf, rootbase + s);
        if (res != FR_OK) return res;
    }

    // Comes last, so sector 0 isn't replaced until the volume it points to has been written.
    if (new_mbr) {
        std::memset(buf, 0, SS);
        BYTE *pe = buf + 446;
        chs(pe + 1, b_vol);
        pe[4] = f32 ? 0x0C : l.fmt == FS_FAT12 ? 0x01 : sz_vol < 0x10000 ? 0x04 : 0x06;
        // The end address is inclusive, hence the - 1.
        chs(pe + 5, b_vol + sz_vol - 1);
        st32(pe + 8, b_vol);
        st32(pe + 12, sz_vol);
        st16(buf + 510, 0xAA55);
        res = put(fs, buf, 0);
        if (res != FR_OK) return res;
    }
    // Success is reported only once the device has flushed its own buffers.
    if (disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}
