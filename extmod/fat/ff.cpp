// FAT engine core: mounting, the one-sector window, FAT entries and cluster chains, FSInfo,
// and the file operations (open, read, write, seek, truncate, sync, close, fast-seek map).
#include "extmod/fat/ff_internal.h"

namespace ffx {

// Write protection keeps its own code; other driver failures, such as RES_NOTRDY or RES_PARERR,
// collapse into FR_DISK_ERR.
FRESULT disk_result(DRESULT r) {
    return r == RES_OK ? FR_OK : r == RES_WRPRT ? FR_WRITE_PROTECTED : FR_DISK_ERR;
}

// Writes the window back if it is dirty. The flag is cleared after the last copy succeeds, so
// after an error the sector stays dirty and a later call writes all copies again.
FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    DRESULT r = disk_write(fs->drv, fs->win, fs->winsect, 1);
    if (r != RES_OK) {
        return disk_result(r);
    }
    // FAT sectors are mirrored into every copy of the table.
    if (fs->winsect >= fs->fatbase && fs->winsect - fs->fatbase < fs->fsize) {
        // Copy i lies i * fsize sectors behind the first, so with two tables a changed FAT sector
        // costs two writes.
        for (UINT i = 1; i < fs->n_fats; i++) {
            r = disk_write(fs->drv, fs->win, fs->winsect + i * fs->fsize, 1);
            if (r != RES_OK) {
                return disk_result(r);
            }
        }
    }
    fs->wflag = 0;
    return FR_OK;
}

// Makes sect the cached sector. There is one window for FAT, directory and FSInfo sectors alike,
// so any call that may get here makes pointers into fs->win refer to other data.
FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    // The buffer is about to be overwritten, so pending changes go out first; if that fails, the
    // old sector stays in place, still dirty.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        // A failed read may have left the buffer half filled. Without this reset the next request
        // for the old sector would count as a hit and return that content.
        fs->winsect = NO_SECTOR;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Writes the FSInfo sector. With real_counts false it only declares the counts unknown, which
// costs one write per mount however often clusters are allocated afterwards.
FRESULT write_fsinfo(FATFS *fs, bool real_counts) {
    FRESULT res = move_window(fs, fs->fsinfo);
    if (res != FR_OK) {
        return res;
    }
    DWORD fc = real_counts ? fs->free_clst : UNKNOWN;
    DWORD nx = real_counts && valid_clust(fs, fs->last_clst) ? fs->last_clst : UNKNOWN;
    // Comparing first saves a sector write when the medium already holds these values.
    if (ld32(fs->win + 488) != fc || ld32(fs->win + 492) != nx) {
        st32(fs->win + 488, fc);
        st32(fs->win + 492, nx);
        mark_dirty(fs);
    }
    // Set before the write is known to succeed; if it fails, the window remains dirty and the next
    // sync_window tries again.
    fs->fsi_state = real_counts ? FSI_CLEAN : FSI_UNKNOWN;
    return sync_window(fs);
}

// Flush used after file changes. The first call after an allocation or release marks the stored
// counts unknown; the state then is FSI_UNKNOWN, so later calls skip that write.
FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res == FR_OK && fs->fsi_state == FSI_STALE) {
        res = write_fsinfo(fs, false);
    }
    if (res == FR_OK && disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        res = FR_DISK_ERR;
    }
    return res;
}

// Adjusts the cached free count by delta after a cluster is taken or released, without touching
// the medium.
void free_changed(FATFS *fs, int delta) {
    if (fs->free_clst != UNKNOWN) {
        fs->free_clst = DWORD(int64_t(fs->free_clst) + delta);
        // A count above the number of clusters proves the cached figure wrong, and 0 - 1 wraps to
        // such a value. It is then dropped, and f_getfree counts afresh.
        if (fs->free_clst > fs->n_fatent - 2) {
            fs->free_clst = UNKNOWN;
        }
    }
    // Only a count the medium still vouches for can go stale; the unknown and absent states stay
    // as they are.
    if (fs->fsi_state == FSI_CLEAN) {
        fs->fsi_state = FSI_STALE;
    }
}

// Reads one FAT entry through the window and reduces the three formats to common results: 0 for
// free, EOC for the end, a valid next cluster, CHAIN_ERR for anything unusable and DISK_FAIL for a
// failed read.
DWORD get_fat(FATFS *fs, DWORD clst) {
    if (!valid_clust(fs, clst)) {
        return CHAIN_ERR;
    }
    DWORD val;
    DWORD eoc;
    switch (fs->fs_type) {
        case FS_FAT12: {
            // An entry takes 1.5 bytes and can straddle two sectors: cluster 341 starts at byte
            // 341 + 170 = 511, the last of its sector. So the first byte is saved in wc before the
            // window moves on.
            DWORD bc = clst + clst / 2;
            if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) return DISK_FAIL;
            DWORD wc = fs->win[bc % SS];
            bc++;
            if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) return DISK_FAIL;
            wc |= DWORD(fs->win[bc % SS]) << 8;
            // Neighbours share a byte: cluster 2 uses bytes 3 and 4, cluster 3 bytes 4 and 5. The
            // odd one owns the upper 12 of its 16 bits, the even one the lower 12.
            val = (clst & 1) ? wc >> 4 : wc & 0xFFF;
            eoc = 0xFF8;
            break;
        }
        case FS_FAT16:
            // A sector holds 256 entries, so cluster 300 is entry 44 of the second FAT sector, at
            // byte 88.
            if (move_window(fs, fs->fatbase + clst / (SS / 2)) != FR_OK) return DISK_FAIL;
            val = ld16(fs->win + clst % (SS / 2) * 2);
            eoc = 0xFFF8;
            break;
        case FS_FAT32:
            if (move_window(fs, fs->fatbase + clst / (SS / 4)) != FR_OK) return DISK_FAIL;
            val = ld32(fs->win + clst % (SS / 4) * 4) & 0x0FFFFFFF;
            eoc = 0x0FFFFFF8;
            break;
        default:
            return CHAIN_ERR;
    }
    // The order counts: end marks lie outside the valid cluster range and would otherwise be
    // reported as CHAIN_ERR.
    if (val == 0) return 0;
    if (val >= eoc) return EOC;
    if (valid_clust(fs, val)) return val;
    return CHAIN_ERR;  // reserved, bad-cluster mark or outside the volume
}

// Changes one FAT entry in the window, cutting val to the entry's width. An entry that already has
// the value leaves the window clean; a changed one reaches the medium when the window moves or is
// synced.
FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val) {
    if (!valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            val &= 0xFFF;
            DWORD bc = clst + clst / 2;
            res = move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) return res;
            BYTE *p = fs->win + bc % SS;
            // The half byte that belongs to the neighbouring cluster is kept. Storing 0xABC for
            // cluster 3 puts C in the high half of byte 4 and AB in byte 5; for cluster 2 it puts
            // BC in byte 3 and A in the low half of byte 4.
            BYTE b = (clst & 1) ? BYTE((*p & 0x0F) | ((val & 0x0F) << 4)) : BYTE(val);
            // Marked before the second move_window, which would otherwise discard this half when
            // the entry crosses a sector boundary.
            if (*p != b) { *p = b; mark_dirty(fs); }
            bc++;
            res = move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) return res;
            p = fs->win + bc % SS;
            b = (clst & 1) ? BYTE(val >> 4) : BYTE((*p & 0xF0) | ((val >> 8) & 0x0F));
            if (*p != b) { *p = b; mark_dirty(fs); }
            return FR_OK;
        }
        case FS_FAT16: {
            res = move_window(fs, fs->fatbase + clst / (SS / 2));
            if (res != FR_OK) return res;
            BYTE *p = fs->win + clst % (SS / 2) * 2;
            if (ld16(p) != WORD(val)) { st16(p, WORD(val)); mark_dirty(fs); }
            return FR_OK;
        }
        case FS_FAT32: {
            res = move_window(fs, fs->fatbase + clst / (SS / 4));
            if (res != FR_OK) return res;
            BYTE *p = fs->win + clst % (SS / 4) * 4;
            DWORD v = (val & 0x0FFFFFFF) | (ld32(p) & 0xF0000000);  // the top bits are reserved
            if (ld32(p) != v) { st32(p, v); mark_dirty(fs); }
            return FR_OK;
        }
        default:
            return FR_INT_ERR;
    }
}

// Frees the chain starting at clst; pclst (if valid) becomes its new end. Each freed entry reads 0
// afterwards, so a chain that loops back ends the walk instead of running for ever.
FRESULT remove_chain(FATFS *fs, DWORD clst, DWORD pclst) {
    if (!valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    FRESULT res;
    // The kept part gets its end mark before anything behind it is freed, so it does not lead into
    // free clusters.
    if (valid_clust(fs, pclst)) {
        res = put_fat(fs, pclst, EOC);
        if (res != FR_OK) return res;
    }
    for (DWORD n = 0; n < fs->n_fatent; n++) {
        // The link has to be read before the entry is zeroed, as it is the only way to the rest of
        // the chain.
        DWORD nxt = get_fat(fs, clst);
        if (nxt == DISK_FAIL) return FR_DISK_ERR;
        if (nxt == 0) break;  // already free: damaged chain, nothing more to free
        res = put_fat(fs, clst, 0);
        if (res != FR_OK) return res;
        free_changed(fs, +1);
        // With a broken link the cluster itself is still freed, then the walk ends and the call
        // reports success.
        if (nxt == EOC || nxt == CHAIN_ERR) break;
        clst = nxt;
    }
    return FR_OK;
}

// Returns the cluster after clst, allocating one if clst ends its chain; clst 0 starts a new
// chain. The result is a cluster number, 0 when the volume is full, or CHAIN_ERR or DISK_FAIL, so
// callers must test for these before using it.
DWORD create_chain(FATFS *fs, DWORD clst) {
    if (clst != 0) {
        DWORD cs = get_fat(fs, clst);
        if (cs == DISK_FAIL || cs == CHAIN_ERR || cs == 0) return cs == 0 ? CHAIN_ERR : cs;
        if (cs != EOC) return cs;  // already followed by a cluster
    }
    // Searching from the chain's own end tends to keep a file contiguous; a new chain starts
    // looking behind the latest allocation.
    DWORD scl = (clst != 0) ? clst : fs->last_clst;
    if (!valid_clust(fs, scl)) scl = fs->n_fatent - 1;  // the scan then starts at cluster 2
    DWORD ncl = scl;
    bool found = false;
    // This many tries visit each cluster once, the starting one last. With n_fatent 10 and scl 5
    // the order is 6, 7, 8, 9, 2, 3, 4, 5.
    for (DWORD n = 0; n < fs->n_fatent - 2; n++) {
        ncl++;
        if (ncl >= fs->n_fatent) {
            ncl = 2;
        }
        DWORD v = get_fat(fs, ncl);
        if (v == 0) {
            found = true;
            break;
        }
        if (v == DISK_FAIL) return DISK_FAIL;
    }
    if (!found) {
        // The full scan has just shown the exact count, whatever the cache said before.
        fs->free_clst = 0;
        return 0;  // every cluster is in use
    }
    // The new cluster is marked as an end before the old end links to it, so the link does not
    // point at an entry that still reads as free.
    FRESULT res = put_fat(fs, ncl, EOC);
    if (res == FR_OK && clst != 0) {
        res = put_fat(fs, clst, ncl);
    }
    if (res != FR_OK) {
        // FRESULT codes are small numbers that would pass for clusters here, so they are
        // translated to the two error values.
        return res == FR_DISK_ERR || res == FR_WRITE_PROTECTED ? DISK_FAIL : CHAIN_ERR;
    }
    fs->last_clst = ncl;
    free_changed(fs, -1);
    return ncl;
}

// The high half is read on FAT32 alone; on FAT12 and FAT16 those two bytes are ignored, whatever
// they hold, and st_clust stores 0 there.
DWORD ld_clust(const FATFS *fs, const BYTE *e) {
    DWORD c = ld16(e + DIR_CLUSLO);
    if (fs->fs_type == FS_FAT32) {
        c |= DWORD(ld16(e + DIR_CLUSHI)) << 16;
    }
    return c;
}

void st_clust(const FATFS *fs, BYTE *e, DWORD c) {
    st16(e + DIR_CLUSLO, WORD(c));
    st16(e + DIR_CLUSHI, fs->fs_type == FS_FAT32 ? WORD(c >> 16) : 0);
}

// Checks a handle before use. Mounting and unmounting both raise fs->id, so an object opened
// earlier no longer matches and is refused instead of working on a changed volume.
FRESULT validate(FFOBJID *obj, FATFS **rfs) {
    if (!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id) {
        if (rfs) *rfs = nullptr;
        return FR_INVALID_OBJECT;
    }
    if (rfs) *rfs = obj->fs;
    return FR_OK;
}

namespace {

// NotFat and Invalid differ in the boot signature: do_mount looks for partitions in the first and
// gives up on the second.
enum class BootKind { Fat, NotFat, Invalid, DiskError };

// Classifies a sector as a FAT boot sector, some other sector with the boot signature (a
// partition table candidate), or neither.
BootKind check_fs(FATFS *fs, LBA_t sect) {
    // Window content is discarded and the sector number cleared, so the probe reads from the
    // medium even if the same sector was cached.
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    if (move_window(fs, sect) != FR_OK) {
        return BootKind::DiskError;
    }
    const BYTE *b = fs->win;
    if (ld16(b + 510) != 0xAA55) {
        return BootKind::Invalid;
    }
    bool jump = b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8;
    WORD bps = ld16(b + 11);
    BYTE spc = b[13];
    // Sectors per cluster must be a power of two, since file code masks with csize - 1 to find the
    // sector in a cluster. 12 fails, as 12 & 11 is 8; 8 passes, as 8 & 7 is 0.
    if (jump && bps == SS && spc != 0 && (spc & (spc - 1)) == 0 && ld16(b + 14) != 0 &&
        b[16] >= 1 && b[16] <= 2) {
        return BootKind::Fat;
    }
    return BootKind::NotFat;
}

// Finds the volume, checks its boot sector and fills in the layout. fs_type stays 0 until the
// layout has passed, so a failed attempt leaves the object unmounted and mount_volume tries again
// on the next use.
FRESULT do_mount(FATFS *fs) {
    if (fs->fs_type && fs->wflag) {
        (void)sync_window(fs);
    }
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    // From here on, handles from an earlier mount fail validate, even if this mount does not
    // succeed.
    fs->id++;

    DSTATUS st = 0;
    DRESULT r = disk_ioctl(fs->drv, IOCTL_INIT, &st);
    if (r == RES_OK && (st & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    // Other results, such as RES_PARERR from a driver without this command, do not stop the mount.
    if (r == RES_NOTRDY || r == RES_ERROR) {
        return FR_NOT_READY;
    }
    WORD ssize = 0;
    // A driver that cannot tell its sector size is taken to use the engine's own.
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ssize) == RES_OK && ssize != SS) {
        return FR_NO_FILESYSTEM;
    }

    LBA_t base = 0;
    BootKind k = check_fs(fs, 0);
    if (k == BootKind::DiskError) {
        return FR_DISK_ERR;
    }
    // Sector 0 is itself the volume when it is a FAT boot sector and no partition was asked for.
    // Otherwise it must at least carry the signature to be read as a partition table.
    if (fs->part != 0 || k != BootKind::Fat) {
        if (k == BootKind::Invalid || fs->part > 4) {
            return FR_NO_FILESYSTEM;
        }
        // The four start sectors are copied out first because check_fs reuses the window that
        // holds the table.
        LBA_t starts[4];
        for (UINT i = 0; i < 4; i++) {
            // Entries are 16 bytes from offset 446; type byte 0 marks an unused one, recorded here
            // as start 0.
            const BYTE *pe = fs->win + 446 + 16 * i;
            starts[i] = (pe[4] != 0) ? ld32(pe + 8) : 0;
        }
        k = BootKind::Invalid;
        // With part 0 the entries are tried in order until one holds a FAT volume. With part 3 the
        // loop starts at index 2 and the break below ends it after that one.
        for (UINT i = (fs->part ? fs->part - 1 : 0); i < 4; i++) {
            if (starts[i] != 0) {
                base = starts[i];
                k = check_fs(fs, base);
                if (k == BootKind::DiskError) return FR_DISK_ERR;
            }
            if (fs->part != 0 || k == BootKind::Fat) break;
        }
        if (k != BootKind::Fat) {
            return FR_NO_FILESYSTEM;
        }
    }

    // The last check_fs succeeded on the volume's boot sector, so the window still holds it; the
    // fields needed from it are read before the window moves to FSInfo.
    const BYTE *b = fs->win;
    uint64_t fasize = ld16(b + 22);
    // A zero 16-bit table size announces the FAT32 layout, which keeps the size in a 32-bit field
    // further on.
    bool bpb32 = fasize == 0;
    if (bpb32) {
        fasize = ld32(b + 36);
        if (ld16(b + 42) != 0) return FR_NO_FILESYSTEM;  // unknown FAT32 version
    }
    uint64_t tsect = ld16(b + 19);
    if (tsect == 0) tsect = ld32(b + 32);
    BYTE nfats = b[16];
    WORD csize = b[13];
    WORD nrsv = ld16(b + 14);
    WORD nroot = ld16(b + 17);
    // The fixed root directory must fill whole sectors and must exist on FAT12 and FAT16. On FAT32
    // the root is a cluster chain, so its entry count has to be 0.
    if (fasize == 0 || (nroot % (SS / DIR_SZ)) != 0 || (bpb32 && nroot != 0) ||
        (!bpb32 && nroot == 0)) {
        return FR_NO_FILESYSTEM;
    }
    // Sectors ahead of the first cluster, in 64 bits so that field values cannot overflow the sum.
    // One reserved sector, two tables of 250 and 512 root entries give 1 + 500 + 32 = 533.
    uint64_t sysect = nrsv + fasize * nfats + nroot / (SS / DIR_SZ);
    // At least one sector must be left for data, and the volume's end must fit in 32 bits so later
    // sector arithmetic does not wrap.
    if (tsect <= sysect || uint64_t(base) + tsect > 0xFFFFFFFFull) {
        return FR_NO_FILESYSTEM;
    }
    LBA_t ndisk = 0;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &ndisk) == RES_OK && ndisk != 0 &&
        uint64_t(base) + tsect > ndisk) {
        return FR_NO_FILESYSTEM;  // a volume larger than its medium is damaged or crafted
    }
    uint64_t nclst = (tsect - sysect) / csize;
    if (nclst == 0 || nclst > 0x0FFFFFF5) {
        return FR_NO_FILESYSTEM;
    }
    // The cluster count alone decides the type: 4084 is FAT12, 4085 and 65524 are FAT16, 65525 is
    // FAT32. The result must then agree with the boot sector layout found above.
    BYTE fmt = nclst <= 4084 ? FS_FAT12 : nclst <= 65524 ? FS_FAT16 : FS_FAT32;
    if ((fmt == FS_FAT32) != bpb32) {
        return FR_NO_FILESYSTEM;
    }
    // Entries 0 and 1 stand for no cluster, so 100 clusters are numbered 2 to 101 and n_fatent,
    // 102, is one past the last valid number.
    uint64_t nfatent = nclst + 2;
    // FAT12 rounds the half byte up: 5 entries need (15 + 1) / 2 = 8 bytes.
    uint64_t need = fmt == FS_FAT32 ? nfatent * 4 : fmt == FS_FAT16 ? nfatent * 2 : (nfatent * 3 + 1) / 2;
    if (fasize * SS < need) {
        return FR_NO_FILESYSTEM;  // the table cannot describe every cluster
    }

    fs->n_fats = nfats;
    fs->csize = csize;
    fs->n_rootdir = nroot;
    fs->fsize = DWORD(fasize);
    fs->n_fatent = DWORD(nfatent);
    fs->volbase = base;
    fs->volsize = LBA_t(tsect);
    fs->fatbase = base + nrsv;
    fs->database = LBA_t(base + sysect);
    fs->free_clst = UNKNOWN;
    // Without a usable hint, create_chain begins its search at cluster 2.
    fs->last_clst = UNKNOWN;
    fs->fsi_state = FSI_NONE;
    fs->fsinfo = 0;
    if (fmt == FS_FAT32) {
        // On FAT32 dirbase is a cluster number and needs a range check; the other branch stores a
        // sector number in the same field.
        fs->dirbase = ld32(b + 44);
        if (!(fs->dirbase >= 2 && fs->dirbase < fs->n_fatent)) {
            return FR_NO_FILESYSTEM;
        }
        WORD fsi = ld16(b + 48);
        // FSInfo must lie in the reserved area behind the boot sector, otherwise writing it could
        // hit the boot sector or a table.
        if (fsi >= 1 && fsi < nrsv) {
            fs->fsinfo = base + fsi;
        }
    } else {
        fs->dirbase = fs->fatbase + DWORD(fasize) * nfats;
    }
    fs->fs_type = fmt;
    if (fs->fsinfo) {
        fs->fs_type = 0;  // keep the volume unusable should the read fail
        // The sector counts as FSInfo only if its three marks match. A failed read or a missing
        // mark clears fsinfo, and the mount continues without stored counts.
        if (move_window(fs, fs->fsinfo) == FR_OK && ld32(fs->win) == 0x41615252 &&
            ld32(fs->win + 484) == 0x61417272 && ld32(fs->win + 508) == 0xAA550000) {
            DWORD fc = ld32(fs->win + 488);
            DWORD nx = ld32(fs->win + 492);
            // An impossible free count is treated as unknown. The allocation hint is judged
            // separately below, as it merely picks where a search starts.
            if (fc <= fs->n_fatent - 2) {
                fs->free_clst = fc;
                fs->fsi_state = FSI_CLEAN;
            } else {
                fs->fsi_state = FSI_UNKNOWN;
            }
            if (valid_clust(fs, nx)) {
                fs->last_clst = nx;
            }
        } else {
            fs->fsinfo = 0;
        }
        fs->fs_type = fmt;
    }
    fs->cdir = root_sclust(fs);
    return FR_OK;
}

}  // namespace

// Entry check for volume operations: mounts on first use, then leaves a mounted volume as it is.
// Write protection is asked for on every writing call, because mounting itself does not look at
// it.
FRESULT mount_volume(FATFS *fs, bool for_write) {
    if (!fs) {
        return FR_NOT_ENABLED;
    }
    if (!fs->fs_type) {
        FRESULT res = do_mount(fs);
        if (res != FR_OK) {
            return res;
        }
    }
    if (for_write) {
        DSTATUS st = 0;
        // A driver that does not answer the status request is taken as writable.
        if (disk_ioctl(fs->drv, IOCTL_STATUS, &st) == RES_OK && (st & STA_PROTECT)) {
            return FR_WRITE_PROTECTED;
        }
    }
    return FR_OK;
}

}  // namespace ffx

using namespace ffx;

FRESULT f_mount(FATFS *fs) {
    if (!fs) {
        return FR_NOT_ENABLED;
    }
    // Clearing the type forces a fresh mount where mount_volume would otherwise keep the current
    // one.
    fs->fs_type = 0;
    return mount_volume(fs, false);
}

// Flushes the volume and, unlike sync_fs, stores the real free count if it is known. An unmounted
// volume has nothing to flush and gives FR_OK.
FRESULT f_syncfs(FATFS *fs) {
    if (!fs || !fs->fs_type) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    // This also covers a count that was unknown on the medium and has since been found by
    // f_getfree.
    if (res == FR_OK && fs->fsinfo && fs->fsi_state != FSI_CLEAN && fs->free_clst != UNKNOWN) {
        res = write_fsinfo(fs, true);
    } else if (res == FR_OK && fs->fsi_state == FSI_STALE) {
        res = write_fsinfo(fs, false);
    }
    if (res == FR_OK && disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        res = FR_DISK_ERR;
    }
    return res;
}

// Unmounts even if the flush fails, and reports that failure. Data still buffered in open files is
// not flushed here, and their handles become invalid, so files must be closed first.
FRESULT f_umount(FATFS *fs) {
    if (!fs) {
        return FR_NOT_ENABLED;
    }
    FRESULT res = f_syncfs(fs);
    fs->fs_type = 0;
    fs->winsect = NO_SECTOR;
    fs->wflag = 0;
    fs->id++;
    return res;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // The slow path reads the whole table once; after that, free_changed keeps the cached figure
    // up to date.
    if (fs->free_clst == UNKNOWN || fs->free_clst > fs->n_fatent - 2) {
        DWORD n = 0;
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD v = get_fat(fs, c);
            if (v == DISK_FAIL) return FR_DISK_ERR;
            if (v == 0) n++;
        }
        fs->free_clst = n;
    }
    if (nclst) {
        *nclst = fs->free_clst;
    }
    return FR_OK;
}

// ---- Files -------------------------------------------------------------------------------

namespace {

// Cluster of file offset ofs through the fast-seek map; 0 when the map does not cover it.
DWORD clmt_clust(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    DWORD *tbl = fp->cltbl + 1;
    DWORD cl = ofs / clust_bytes(fs);
    for (DWORD guard = 0; guard < fs->n_fatent; guard++) {
        // Example: with pairs (3, 10), (2, 40) and offset in cluster 4 of the file, the first run
        // is skipped, leaving 1, and the second gives 40 + 1 = 41. A run length of 0 ends the map.
        DWORD ncl = *tbl++;
        if (ncl == 0) return 0;
        if (cl < ncl) return *tbl + cl;
        cl -= ncl;
        tbl++;
    }
    return 0;
}

// Writes the file's own sector buffer, which is separate from the volume window. The dirty flag
// survives a failure, so the data is not forgotten.
FRESULT flush_buf(FIL *fp) {
    if (fp->flag & FA_DIRTY) {
        DRESULT r = disk_write(fp->obj.fs->drv, fp->buf, fp->sect, 1);
        if (r != RES_OK) return disk_result(r);
        fp->flag &= BYTE(~FA_DIRTY);
    }
    return FR_OK;
}

// Brings a data sector into the file buffer, writing out a dirty one first. A sector number of 0
// means the buffer is empty, which is unambiguous because file data lies behind the reserved
// sectors.
FRESULT load_buf(FIL *fp, LBA_t sect) {
    if (fp->sect == sect) return FR_OK;
    FRESULT res = flush_buf(fp);
    if (res != FR_OK) return res;
    if (disk_read(fp->obj.fs->drv, fp->buf, sect, 1) != RES_OK) {
        fp->sect = 0;
        return FR_DISK_ERR;
    }
    fp->sect = sect;
    return FR_OK;
}

// Records the error in the handle. Reading, writing, seeking and truncating then return it at
// once, since position and cluster may no longer agree.
FRESULT fail(FIL *fp, FRESULT res) {
    fp->err = BYTE(res);
    return res;
}

// The cluster that holds the byte at fptr, given the one that held fptr-1 (fp->clust).
DWORD next_clust_for_read(FIL *fp) {
    if (fp->fptr == 0) return fp->obj.sclust;
    if (fp->cltbl) return clmt_clust(fp, fp->fptr);
    return get_fat(fp->obj.fs, fp->clust);
}

}  // namespace

// Finds or creates the entry, then fills the handle from it. obj.fs is cleared at the start and
// set once the entry has been checked, so a failed open leaves a handle that validate refuses.
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    fp->obj.fs = nullptr;
    if (!path) {
        return FR_INVALID_NAME;
    }
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    bool writes = mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS);
    FRESULT res = mount_volume(fs, writes);
    if (res != FR_OK) {
        return res;
    }
    FF_DIR dj;
    dj.obj.fs = fs;
    res = follow_path(&dj, path);
    if (res == FR_OK && (dj.fn[NSFLAG] & (NS_NONAME | NS_DOT))) {
        res = FR_INVALID_NAME;  // the origin directory or a dot entry is not a file
    }
    bool created = false;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            res = dir_register(&dj, 0xFFFFFFFF);
            if (res == FR_OK) {
                BYTE *e = dir_entry(&dj);
                DWORD tm = get_fattime();
                e[DIR_ATTR] = AM_ARC;
                st16(e + DIR_CRTTIME, WORD(tm)); st16(e + DIR_CRTDATE, WORD(tm >> 16));
                st16(e + DIR_WRTTIME, WORD(tm)); st16(e + DIR_WRTDATE, WORD(tm >> 16));
                st16(e + DIR_ACCDATE, WORD(tm >> 16));
                mark_dirty(fs);
                created = true;
            }
            mode |= FA_CREATE_ALWAYS;
        } else if (res == FR_OK) {
            BYTE *e = dir_entry(&dj);
            // Tested ahead of FA_CREATE_NEW, so an existing directory or read-only file gives
            // FR_DENIED rather than FR_EXIST.
            if (e[DIR_ATTR] & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            }
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS) && !created) {
            // Truncate: the entry first, then the chain, so a crash leaves only lost clusters.
            BYTE *e = dir_entry(&dj);
            // The start cluster is saved before the entry is cleared, as nothing else records
            // where the old data lies.
            DWORD cl = ld_clust(fs, e);
            DWORD tm = get_fattime();
            st16(e + DIR_WRTTIME, WORD(tm)); st16(e + DIR_WRTDATE, WORD(tm >> 16));
            e[DIR_ATTR] = AM_ARC;
            st_clust(fs, e, 0);
            st32(e + DIR_SIZE, 0);
            mark_dirty(fs);
            if (cl != 0) {
                // remove_chain moves the window, which first writes out the changed entry. The
                // directory sector is then brought back, because dir_entry is used again below.
                LBA_t ds = fs->winsect;
                res = valid_clust(fs, cl) ? remove_chain(fs, cl, 0) : FR_OK;
                if (res == FR_OK) res = move_window(fs, ds);
            }
            created = true;
        }
    } else if (res == FR_OK) {
        BYTE *e = dir_entry(&dj);
        if (e[DIR_ATTR] & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (e[DIR_ATTR] & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res == FR_OK) {
        BYTE *e = dir_entry(&dj);
        if (e[DIR_ATTR] & AM_DIR) {
            res = FR_NO_FILE;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    BYTE *e = dir_entry(&dj);
    // f_sync finds the entry again by this sector and offset, so both are taken while the
    // directory sector is still in the window.
    fp->dir_sect = fs->winsect;
    fp->dir_ofs = dj.ofs;
    fp->obj.sclust = ld_clust(fs, e);
    fp->obj.objsize = ld32(e + DIR_SIZE);
    fp->obj.attr = e[DIR_ATTR];
    // A crafted entry may claim more data than the volume holds, or a chain outside it.
    uint64_t cap = uint64_t(fs->n_fatent - 2) * clust_bytes(fs);
    // A file with a size but no start cluster is refused as well, so reads need not handle data
    // without a chain.
    if (fp->obj.objsize > cap || (fp->obj.sclust != 0 && !valid_clust(fs, fp->obj.sclust)) ||
        (fp->obj.sclust == 0 && fp->obj.objsize != 0)) {
        return FR_INT_ERR;
    }
    if (created) {
        res = sync_window(fs);  // the new entry reaches the medium with the open
        if (res != FR_OK) return res;
    }
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->flag = BYTE(mode & (FA_READ | FA_WRITE));
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->sect = 0;
    fp->cltbl = nullptr;
    // Zero tells f_read that its loop test has not started.
    fp->lp_pow = 0;
    if (created) {
        // Makes f_close write the entry back even if no data is ever written.
        fp->flag |= FA_MODIFIED;
    }
    if ((mode & FA_SEEKEND) && fp->obj.objsize > 0) {
        // Seeking needs a complete handle, so it comes last; if it fails, the handle is withdrawn
        // again.
        res = f_lseek(fp, fp->obj.objsize);
        if (res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

// Reads up to btr bytes. The end of the file shortens the request and still gives FR_OK, so
// callers detect it by *br; after an error *br holds what had arrived before it.
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    BYTE *rbuff = static_cast<BYTE *>(buff);
    if (br) *br = 0;
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    if (fp->fptr > fp->obj.objsize) remain = 0;
    if (btr > remain) btr = UINT(remain);
    while (btr > 0) {
        // Sector within the cluster: with 8 sectors per cluster, offset 5000 is in sector 9 of the
        // file, and 9 & 7 is 1.
        UINT csect = (fp->fptr / SS) & (fs->csize - 1);
        // fp->clust belongs to the byte before fptr, so on a cluster boundary it still names the
        // previous cluster and the next is looked up here, when data is really wanted.
        if (fp->fptr % clust_bytes(fs) == 0) {
            DWORD cl = next_clust_for_read(fp);
            if (cl == DISK_FAIL) return fail(fp, FR_DISK_ERR);
            // An end mark inside the file's stated size also lands here, since the chain is then
            // too short.
            if (!valid_clust(fs, cl)) return fail(fp, FR_INT_ERR);
            // A chain that comes back to a cluster it passed would repeat data: Brent's cycle
            // test needs no memory beyond three words.
            if (!fp->cltbl) {
                // For clusters A, B, C, B: A is marked; B differs and becomes the mark with the
                // span doubled to 2; C differs; the second B equals the mark and ends the read.
                if (fp->lp_pow == 0) {
                    fp->lp_mark = cl;
                    fp->lp_pow = 1;
                    fp->lp_len = 0;
                } else {
                    if (cl == fp->lp_mark) return fail(fp, FR_INT_ERR);
                    if (++fp->lp_len == fp->lp_pow) {
                        fp->lp_mark = cl;
                        fp->lp_pow *= 2;
                        fp->lp_len = 0;
                    }
                }
            }
            fp->clust = cl;
        }
        LBA_t sect = clst2sect(fs, fp->clust);
        if (sect == 0) return fail(fp, FR_INT_ERR);
        sect += csect;
        UINT rcnt;
        // Whole sectors go directly to the caller. Reading 1000 bytes from offset 700 takes 324
        // through the buffer, then one direct sector, then 164 through the buffer.
        if (fp->fptr % SS == 0 && btr >= SS) {
            UINT cc = btr / SS;
            // A transfer stops at the cluster's end, as the next cluster may lie elsewhere: from
            // sector 6 of 8, a request for 5 is cut to 2.
            if (csect + cc > fs->csize) cc = fs->csize - csect;
            // A dirty buffered sector in the range must reach the caller, not the stale medium.
            if ((fp->flag & FA_DIRTY) && fp->sect >= sect && fp->sect < sect + cc) {
                res = flush_buf(fp);
                if (res != FR_OK) return fail(fp, res);
            }
            if (disk_read(fs->drv, rbuff, sect, cc) != RES_OK) return fail(fp, FR_DISK_ERR);
            rcnt = cc * SS;
        } else {
            res = load_buf(fp, sect);
            if (res != FR_OK) return fail(fp, res);
            UINT o = fp->fptr % SS;
            rcnt = SS - o;
            if (rcnt > btr) rcnt = btr;
            std::memcpy(rbuff, fp->buf + o, rcnt);
        }
        rbuff += rcnt;
        fp->fptr += rcnt;
        btr -= rcnt;
        if (br) *br += rcnt;
    }
    return FR_OK;
}

// Writes at fptr, extending the file as needed. Size and start cluster change in the handle and
// reach the directory entry with f_sync. A full volume gives FR_OK with a short *bw, so callers
// must compare it.
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    const BYTE *wbuff = static_cast<const BYTE *>(buff);
    if (bw) *bw = 0;
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    // Offsets are 32 bits wide, so a request past 4 GiB - 1 is shortened.
    if (uint64_t(fp->fptr) + btw > 0xFFFFFFFFull) btw = UINT(0xFFFFFFFFu - fp->fptr);
    if (fp->cltbl && uint64_t(fp->fptr) + btw > fp->obj.objsize) {
        btw = fp->fptr < fp->obj.objsize ? UINT(fp->obj.objsize - fp->fptr) : 0;  // the map cannot grow
    }
    while (btw > 0) {
        UINT csect = (fp->fptr / SS) & (fs->csize - 1);
        if (fp->fptr % clust_bytes(fs) == 0) {
            DWORD cl;
            if (fp->fptr == 0) {
                // An existing first cluster is reused, so overwriting a file from the start does
                // not allocate a second chain.
                cl = fp->obj.sclust;
                if (cl == 0) cl = create_chain(fs, 0);
            } else if (fp->cltbl) {
                cl = clmt_clust(fp, fp->fptr);
            } else {
                // Inside the file this returns the cluster already linked; at the chain's end it
                // adds one.
                cl = create_chain(fs, fp->clust);
            }
            if (cl == 0) break;  // volume full: a short write
            if (cl == DISK_FAIL) return fail(fp, FR_DISK_ERR);
            if (!valid_clust(fs, cl)) return fail(fp, FR_INT_ERR);
            fp->clust = cl;
            if (fp->obj.sclust == 0) fp->obj.sclust = cl;
        }
        LBA_t sect = clst2sect(fs, fp->clust);
        if (sect == 0) return fail(fp, FR_INT_ERR);
        sect += csect;
        UINT wcnt;
        if (fp->fptr % SS == 0 && btw >= SS) {
            UINT cc = btw / SS;
            if (csect + cc > fs->csize) cc = fs->csize - csect;
            DRESULT r = disk_write(fs->drv, wbuff, sect, cc);
            if (r != RES_OK) return fail(fp, disk_result(r));
            // The buffered sector was just overwritten on the medium. If its old content stayed
            // dirty, a later flush would undo this write.
            if (fp->sect >= sect && fp->sect < sect + cc) {
                std::memcpy(fp->buf, wbuff + (fp->sect - sect) * SS, SS);  // keep the buffer current
                fp->flag &= BYTE(~FA_DIRTY);
            }
            wcnt = cc * SS;
        } else {
            if (fp->sect != sect) {
                res = flush_buf(fp);
                if (res != FR_OK) return fail(fp, res);
                // Beyond the end of the file nothing on the medium is worth reading.
                if (fp->fptr - fp->fptr % SS < fp->obj.objsize) {
                    if (disk_read(fs->drv, fp->buf, sect, 1) != RES_OK) {
                        fp->sect = 0;
                        return fail(fp, FR_DISK_ERR);
                    }
                } else {
                    std::memset(fp->buf, 0, SS);
                }
                fp->sect = sect;
            }
            UINT o = fp->fptr % SS;
            wcnt = SS - o;
            if (wcnt > btw) wcnt = btw;
            std::memcpy(fp->buf + o, wbuff, wcnt);
            // The bytes stay in the buffer until another sector is needed or the file is synced,
            // so small writes to one sector share one disk write.
            fp->flag |= FA_DIRTY;
        }
        wbuff += wcnt;
        fp->fptr += wcnt;
        btw -= wcnt;
        if (bw) *bw += wcnt;
        if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Writes back in a fixed order: buffered data, then pending window content such as a FAT sector,
// then the directory entry, so the entry does not announce data still held in the buffer.
FRESULT f_sync(FIL *fp) {
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) return res;
    if (!(fp->flag & FA_MODIFIED)) return FR_OK;
    res = flush_buf(fp);
    if (res != FR_OK) return res;
    res = move_window(fs, fp->dir_sect);
    if (res != FR_OK) return res;
    BYTE *e = fs->win + fp->dir_ofs;
    DWORD tm = get_fattime();
    // The new entry is built in a copy and compared, so one that would not change costs no
    // directory write.
    BYTE ne[DIR_SZ];
    std::memcpy(ne, e, DIR_SZ);
    ne[DIR_ATTR] |= AM_ARC;
    st_clust(fs, ne, fp->obj.sclust);
    st32(ne + DIR_SIZE, fp->obj.objsize);
    st16(ne + DIR_WRTTIME, WORD(tm));
    st16(ne + DIR_WRTDATE, WORD(tm >> 16));
    st16(ne + DIR_ACCDATE, WORD(tm >> 16));
    if (std::memcmp(ne, e, DIR_SZ) != 0) {
        std::memcpy(e, ne, DIR_SZ);
        mark_dirty(fs);
    }
    res = sync_fs(fs);
    // Kept set after a failure, so another f_sync or f_close repeats the work.
    if (res == FR_OK) fp->flag &= BYTE(~FA_MODIFIED);
    return res;
}

FRESULT f_close(FIL *fp) {
    FRESULT res = f_sync(fp);
    if (res != FR_INVALID_OBJECT) {
        fp->obj.fs = nullptr;  // closed even when the last write-back failed; the error is reported
    }
    return res;
}

// Moves the file position, or builds the fast-seek map when given CREATE_LINKMAP. After a
// successful move fp->clust is the cluster of byte fptr - 1, and a position inside a sector has
// that sector in the buffer.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);

    if (fp->cltbl) {
        if (ofs == CREATE_LINKMAP) {
            // Map the chain as (run length, first cluster) pairs, ended by 0.
            DWORD *tbl = fp->cltbl;
            DWORD tlen = *tbl++;
            // Starts at 2 for the length word and the closing 0; each run adds 2. The chain 5, 6,
            // 7, 20, 21 becomes (3, 5), (2, 20) and needs 6 words.
            DWORD ulen = 2;
            DWORD cl = fp->obj.sclust;
            if (cl != 0) {
                DWORD steps = 0;
                do {
                    DWORD tcl = cl, ncl = 0;
                    DWORD nx;
                    do {
                        // A chain cannot have more links than the table has entries, so exceeding
                        // that proves a loop.
                        if (++steps > fs->n_fatent) return fail(fp, FR_INT_ERR);  // a loop
                        nx = cl;
                        ncl++;
                        cl = get_fat(fs, cl);
                        if (cl == DISK_FAIL) return fail(fp, FR_DISK_ERR);
                        if (cl == CHAIN_ERR || cl == 0) return fail(fp, FR_INT_ERR);
                    } while (cl == nx + 1);
                    ulen += 2;
                    // Counting goes on when the table is full, so its first word ends up holding
                    // the size that is needed.
                    if (ulen <= tlen) {
                        *tbl++ = ncl;
                        *tbl++ = tcl;
                    }
                } while (cl != EOC);
            }
            *fp->cltbl = ulen;
            if (ulen <= tlen) {
                *tbl = 0;
                return FR_OK;
            }
            // Returned without fail(), so the handle keeps working and the call can be repeated
            // with a larger table.
            return FR_NOT_ENOUGH_CORE;
        }
        // The map covers existing clusters only, so a mapped file cannot be extended by seeking.
        if (ofs > fp->obj.objsize) ofs = fp->obj.objsize;
        fp->fptr = ofs;
        if (ofs > 0) {
            DWORD cl = clmt_clust(fp, ofs - 1);
            if (cl == 0 || !valid_clust(fs, cl)) return fail(fp, FR_INT_ERR);
            fp->clust = cl;
            if (ofs % SS) {
                LBA_t s = clst2sect(fs, cl) + (((ofs - 1) / SS) & (fs->csize - 1));
                res = load_buf(fp, s);
                if (res != FR_OK) return fail(fp, res);
            }
        }
        return FR_OK;
    }

    fp->lp_pow = 0;  // a seek restarts the loop test from where it lands
    // A handle opened for writing may seek past the end, which extends the file; others stop at
    // its size.
    if (ofs > fp->obj.objsize && !(fp->flag & FA_WRITE)) ofs = fp->obj.objsize;
    FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    DWORD bcs = clust_bytes(fs);
    if (ofs > 0) {
        DWORD clst;
        // Links lead forward only, so the current cluster helps unless the target lies in an
        // earlier one. With 4096-byte clusters, going from 10000 to 13000 starts at 8192 with 4808
        // left; one step gives 12288 and 712, which add up to 13000.
        if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
            fp->fptr = (ifptr - 1) & ~(FSIZE_t)(bcs - 1);  // continue from the current cluster
            ofs -= fp->fptr;
            clst = fp->clust;
        } else {
            clst = fp->obj.sclust;
            if (clst == 0) {
                clst = create_chain(fs, 0);
                // 0 means no cluster was free for an empty file, reported as FR_DENIED.
                if (clst == 0 || clst == CHAIN_ERR) return fail(fp, clst == 0 ? FR_DENIED : FR_INT_ERR);
                if (clst == DISK_FAIL) return fail(fp, FR_DISK_ERR);
                fp->obj.sclust = clst;
                fp->flag |= FA_MODIFIED;
            }
            fp->clust = clst;
        }
        if (!valid_clust(fs, clst)) return fail(fp, FR_INT_ERR);
        // A remainder of exactly one cluster does not step on, so on a boundary fp->clust stays
        // with the byte before it, as f_read and f_write expect.
        while (ofs > bcs) {
            ofs -= bcs;
            fp->fptr += bcs;
            if (fp->flag & FA_WRITE) {
                clst = create_chain(fs, clst);
                if (clst == 0) {  // volume full: stop at the end of the last cluster
                    // The call still succeeds, with fptr short of the target, so callers that
                    // extend a file must check the position. A remainder of 0 also skips the
                    // sector load below, where clst would be 0.
                    ofs = 0;
                    break;
                }
            } else {
                clst = get_fat(fs, clst);
            }
            if (clst == DISK_FAIL) return fail(fp, FR_DISK_ERR);
            if (!valid_clust(fs, clst)) return fail(fp, FR_INT_ERR);
            fp->clust = clst;
        }
        fp->fptr += ofs;
        if (ofs % SS) {
            LBA_t s = clst2sect(fs, clst) + ((ofs / SS) & (fs->csize - 1));
            res = load_buf(fp, s);
            if (res != FR_OK) return fail(fp, res);
        }
    }
    if (fp->fptr > fp->obj.objsize) {
        fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Cuts the file at fptr and frees the clusters behind it. The shorter size reaches the directory
// entry with the next f_sync or f_close.
FRESULT f_truncate(FIL *fp) {
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return FRESULT(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    if (fp->fptr >= fp->obj.objsize) return FR_OK;
    if (fp->fptr == 0) {
        if (fp->obj.sclust) res = remove_chain(fs, fp->obj.sclust, 0);
        fp->obj.sclust = 0;
    } else {
        // fp->clust holds the last byte kept, even on a cluster boundary: at 4096 with 4096-byte
        // clusters the first cluster stays and its successors go.
        DWORD nx = get_fat(fs, fp->clust);
        if (nx == DISK_FAIL) res = FR_DISK_ERR;
        else if (nx == CHAIN_ERR || nx == 0) res = FR_INT_ERR;
        else if (nx != EOC) res = remove_chain(fs, nx, fp->clust);
        else res = put_fat(fs, fp->clust, EOC);
    }
    // The size is left as it was, and the handle refuses further reads, writes and seeks because
    // the chain may be partly freed.
    if (res != FR_OK) return fail(fp, res);
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}
