// FAT engine directories: entry walking, long-name entries and short-name generation, path
// resolution, and the path operations (stat, mkdir, unlink, rename, chdir, getcwd, label, utime).
#include "extmod/fat/ff_internal.h"

namespace ffx {

namespace {

// Offsets of the 13 UTF-16 units in a long-name entry.
constexpr BYTE kLfnOfs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// These characters are legal in a long name but not in 8.3. create_name turns each into '_' and
// marks the short name as lossy, which later forces a numeric tail.
bool is_sfn_bad(WORD c) {
    return c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']';
}

// Compares one long-name entry with the searched name (case-insensitively).
bool cmp_lfn(const WORD *lfn, const BYTE *e) {
    if (ld16(e + DIR_CLUSLO) != 0) return false;
    UINT ord = e[0] & 0x3F;
    if (ord == 0 || ord > MAX_LFN_ENTRIES) return false;
    // Entries are numbered from 1 and hold 13 units each, so entry 2 covers units 13 to 25 of the
    // name.
    UINT i = (ord - 1) * 13;
    // wc remembers the last unit seen. Once it is the terminating 0, the remaining slots are
    // padding and are not compared.
    WORD wc = 1;
    for (UINT s = 0; s < 13; s++) {
        WORD uc = ld16(e + kLfnOfs[s]);
        if (wc != 0) {
            if (i > FF_MAX_LFN || wtoupper(uc) != wtoupper(lfn[i])) return false;
            i++;
            wc = uc;
        }
    }
    // In the last entry the name must end here; in the others it must go on.
    if ((e[0] & LLEF) && wc != 0 && i <= FF_MAX_LFN && lfn[i] != 0) return false;
    if (!(e[0] & LLEF) && wc == 0) return false;
    return true;
}

// Collects one long-name entry into lfn; false if the entry is malformed.
bool pick_lfn(WORD *lfn, const BYTE *e) {
    if (ld16(e + DIR_CLUSLO) != 0) return false;
    UINT ord = e[0] & 0x3F;
    if (ord == 0 || ord > MAX_LFN_ENTRIES) return false;
    UINT i = (ord - 1) * 13;
    WORD wc = 1;
    for (UINT s = 0; s < 13; s++) {
        WORD uc = ld16(e + kLfnOfs[s]);
        if (wc != 0) {
            // Index 255 is the last slot of lfn and may hold only the terminator. Without this
            // test a damaged entry could write past the buffer.
            if (i >= FF_MAX_LFN && uc != 0) return false;  // longer than a name may be
            lfn[i++] = wc = uc;
        }
    }
    if (e[0] & LLEF) {
        // A name that fills its last entry exactly, such as one of 13 units, has no terminator on
        // disk, so it is added here.
        if (wc != 0) {
            if (i > FF_MAX_LFN) return false;
            lfn[i] = 0;
        }
    } else if (wc == 0) {
        return false;  // only the last entry may hold the end of the name
    }
    return true;
}

// Writes the 13 units of part ord, counted from 1, then one 0 and 0xFFFF in the slots left over. A
// 10-unit name gets its units in slots 0 to 9, the 0 in slot 10 and 0xFFFF in slots 11 and 12; a
// 13-unit name gets no 0 at all. sum ties the part to its short entry, so it must be computed from
// the final short name.
void put_lfn(const WORD *lfn, BYTE *e, BYTE ord, BYTE sum, bool last) {
    e[DIR_ATTR] = AM_LFN;
    e[12] = 0;
    e[13] = sum;
    st16(e + DIR_CLUSLO, 0);
    UINT i = (ord - 1u) * 13;
    WORD wc = 0;
    for (UINT s = 0; s < 13; s++) {
        if (wc != 0xFFFF) wc = lfn[i++];
        st16(e + kLfnOfs[s], wc);
        if (wc == 0) wc = 0xFFFF;
    }
    e[0] = BYTE(ord | (last ? LLEF : 0));
}

// Mixes in whole UTF-16 units up to the terminator, wrapping at 32 bits. Case is not folded.
// gen_numname uses just the low 16 bits, as four hex digits.
DWORD lfn_hash(const WORD *lfn) {
    DWORD h = 0x811C9DC5;
    for (UINT i = 0; lfn[i]; i++) {
        h = (h ^ lfn[i]) * 0x01000193;
    }
    return h;
}

// Short name with a numeric tail: seq 1..5 gives BASE~N; later ones mix in a hash of the long
// name so that a directory full of similar names does not need thousands of probes.
void gen_numname(BYTE *dst, const BYTE *src, const WORD *lfn, UINT seq) {
    // Only the 11 name bytes are copied; the status byte that follows them in dp->fn stays as it
    // was. src must be a separate copy because dst is rewritten on each attempt.
    std::memcpy(dst, src, 11);
    UINT blen = 0;
    while (blen < 8 && src[blen] != ' ') blen++;
    UINT n = seq;
    // From the sixth attempt on, two characters of the base are kept and four hex digits follow.
    // With base LONGFILE and low hash bits 0x1A2B, seq 6 gives LO1A2B~1.
    if (seq > 5) {
        if (blen > 2) blen = 2;
        DWORD h = lfn_hash(lfn);
        for (UINT k = 0; k < 4; k++) {
            BYTE d = BYTE((h >> (12 - 4 * k)) & 0xF);
            dst[blen++] = BYTE(d < 10 ? '0' + d : 'A' + d - 10);
        }
        n = seq - 5;
    }
    char tail[8];
    UINT tl = 0;
    char num[8];
    UINT nl = 0;
    // Digits come out lowest first and are reversed when they are appended to the tail.
    do {
        num[nl++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    tail[tl++] = '~';
    while (nl) tail[tl++] = num[--nl];
    // The tail has priority over the base: LONGFILE with ~1 is cut to LONGFI~1. With a hash and a
    // two-digit number the last hex digit goes too, so seq 15 in the example above gives LO1A2~10.
    if (blen + tl > 8) blen = 8 - tl;
    for (UINT k = 0; k < tl; k++) dst[blen + k] = BYTE(tail[k]);
    for (UINT k = blen + tl; k < 8; k++) dst[k] = ' ';
}

// True if some entry of the directory (other than the one at byte offset exclude) has this short name.
FRESULT sfn_exists(FF_DIR *dp, const BYTE *sfn, DWORD exclude, bool *found) {
    *found = false;
    // The scan starts at the first entry and moves dp, so a caller that needs its old position has
    // to set it again.
    FRESULT res = dir_sdi(dp, 0);
    while (res == FR_OK) {
        res = move_window(dp->obj.fs, dp->sect);
        if (res != FR_OK) break;
        const BYTE *e = dir_entry(dp);
        if (e[0] == 0) break;
        // Long-name parts hold text where a short name would be, and a volume label may have the
        // same 11 bytes as a file, so neither counts as a clash.
        if (e[0] != DDEM && (e[DIR_ATTR] & AM_MASK) != AM_LFN && !(e[DIR_ATTR] & AM_VOL) &&
            dp->dptr != exclude && std::memcmp(e, sfn, 11) == 0) {
            *found = true;
            break;
        }
        res = dir_next(dp, false);
    }
    // Running off the end of the directory is the normal result of a search without a hit; found
    // is still false then.
    return res == FR_NO_FILE ? FR_OK : res;
}

// Finds n consecutive free entries, growing the directory if needed; dp ends on the last one.
FRESULT dir_alloc(FF_DIR *dp, UINT n) {
    FRESULT res = dir_sdi(dp, 0);
    UINT cnt = 0;
    while (res == FR_OK) {
        res = move_window(dp->obj.fs, dp->sect);
        if (res != FR_OK) break;
        BYTE c = dir_entry(dp)[0];
        if (c == DDEM || c == 0) {
            // The run may cross sector and cluster borders, since only the order of entries
            // counts. dp stays on the last entry of the run, and the caller steps back from there
            // to its first.
            if (++cnt == n) return FR_OK;
        } else {
            cnt = 0;
        }
        // Stretching adds a zeroed cluster at the end of the chain, so the run simply continues
        // into it.
        res = dir_next(dp, true);
    }
    // Even with stretching, FR_NO_FILE comes back when the fixed FAT12/16 root is used up or the
    // directory has reached MAX_DIR_BYTES. To the caller that means the directory is full.
    return res == FR_NO_FILE ? FR_DENIED : res;
}

// Parses one path segment into fs->lfnbuf (UTF-16) and dp->fn (short name and name status).
FRESULT create_name(FF_DIR *dp, const TCHAR **path) {
    FATFS *fs = dp->obj.fs;
    WORD *lfn = fs->lfnbuf;
    const TCHAR *p = *path;
    UINT di = 0;
    for (;;) {
        TCHAR ch = *p;
        if (ch == 0 || ch == '/' || ch == '\\') break;
        DWORD cp = utf8_next(&p);
        if (cp == 0xFFFFFFFF) return FR_INVALID_NAME;
        if (cp < 0x20 || cp == 0x7F || cp == '"' || cp == '*' || cp == ':' || cp == '<' ||
            cp == '>' || cp == '?' || cp == '|') {
            return FR_INVALID_NAME;
        }
        UINT need = cp >= 0x10000 ? 2 : 1;
        // This leaves one slot of lfnbuf free for the terminator. A character above 0xFFFF needs
        // two units, so it is refused when just one is left.
        if (di + need > FF_MAX_LFN) return FR_INVALID_NAME;
        if (cp >= 0x10000) {
            // Splits the character into a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            lfn[di++] = WORD(0xD800 | (cp >> 10));
            lfn[di++] = WORD(0xDC00 | (cp & 0x3FF));
        } else {
            lfn[di++] = WORD(cp);
        }
    }
    while (*p == '/' || *p == '\\') p++;
    *path = p;
    // The separators after the segment are already skipped, so in "a/b/" the segment b still
    // counts as the last one.
    BYTE last = (*p == 0) ? NS_LAST : 0;
    BYTE *fn = dp->fn;
    std::memset(fn, ' ', 11);

    // The dot names must be handled before trailing dots are stripped, or both would end up empty.
    // Their fn bytes equal those of the dot entries on disk, which is how dir_find matches them.
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        for (UINT i = 0; i < di; i++) fn[i] = '.';
        fn[NSFLAG] = BYTE(last | NS_DOT);
        return FR_OK;
    }
    // Trailing spaces and dots are not part of a name.
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
    lfn[di] = 0;
    if (di == 0) {
        fn[NSFLAG] = BYTE(last | NS_NONAME);
        return FR_OK;
    }

    BYTE cf = 0;  // NS_LOSS / NS_LFN
    UINT si = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') si++;  // leading spaces and dots have no place in 8.3
    // For ".profile" the dot is skipped and the body becomes PROFILE. Since something was lost,
    // dir_register adds a tail and tries PROFIL~1 first.
    if (si > 0) cf |= NS_LOSS | NS_LFN;
    // Only the last dot separates the extension. In "archive.tar.gz" the body is "archive.tar",
    // which becomes ARCHIVET because the inner dot is dropped and the rest does not fit; the
    // extension is GZ.
    UINT ld = di;  // the last dot, di if none
    for (UINT k = si; k < di; k++) {
        if (lfn[k] == '.') ld = k;
    }
    BYTE body_case = 0, ext_case = 0;  // bit 1: upper seen, bit 2: lower seen
    // Copies units from..to-1 into fn, from position at up to but not including limit. It
    // upper-cases them, notes in cs which ASCII cases it saw, and records in cf whether the short
    // form lost anything.
    auto put = [&](UINT from, UINT to, UINT at, UINT limit, BYTE &cs) {
        for (UINT k = from; k < to; k++) {
            WORD wc = lfn[k];
            if (wc == ' ' || wc == '.') {
                cf |= NS_LOSS | NS_LFN;
                continue;
            }
            if (at >= limit) {
                cf |= NS_LOSS | NS_LFN;  // does not fit 8.3
                return;
            }
            BYTE b;
            if (wc >= 0x80) {
                cf |= NS_LFN;  // keep non-ASCII names readable whatever code page a host uses
                // A character the OEM code page lacks comes back as 0. It is replaced by '_', and
                // the short name then no longer identifies the file by itself.
                b = uni2oem(wtoupper(wc));
                if (b == 0) {
                    b = '_';
                    cf |= NS_LOSS;
                }
            } else if (is_sfn_bad(wc)) {
                b = '_';
                cf |= NS_LOSS | NS_LFN;
            } else if (wc >= 'a' && wc <= 'z') {
                b = BYTE(wc - 0x20);
                cs |= 2;
            } else {
                if (wc >= 'A' && wc <= 'Z') cs |= 1;
                b = BYTE(wc);
            }
            fn[at++] = b;
        }
    };
    put(si, ld, 0, 8, body_case);
    if (ld < di) put(ld + 1, di, 8, 11, ext_case);
    if (fn[0] == ' ') {
        cf |= NS_LOSS | NS_LFN;  // nothing usable before the extension
        fn[0] = '_';
    }
    // A first byte equal to the deleted mark would make the entry look free, so it is stored as
    // 0x05.
    if (fn[0] == DDEM) fn[0] = 0x05;
    BYTE ns = cf;
    // "readme.txt" has one case per part and needs no long entries, just both case flags.
    // "README.txt" sets the flag for the extension alone. "Readme.txt" mixes cases in the body and
    // gets a long name.
    if (body_case == 3 || ext_case == 3) ns |= NS_LFN;  // mixed case needs the long name
    if (!(ns & NS_LFN)) {
        if (body_case == 2) ns |= NS_BODY;
        if (ext_case == 2) ns |= NS_EXT;
    }
    fn[NSFLAG] = BYTE(ns | last);
    return FR_OK;
}

// Finds the entry named by dp->fn / fs->lfnbuf in the directory dp.
FRESULT dir_find(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) return res;
    BYTE ns = dp->fn[NSFLAG];
    // A long name is stored last part first, directly before its short entry. ord is the part
    // number expected next, 0 once part 1 has been seen and 0xFF when no valid sequence is
    // running; sum is the checksum its parts must share.
    BYTE ord = 0xFF, sum = 0xFF;
    bool match = false;
    DWORD lfn_start = 0xFFFFFFFF;
    do {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        const BYTE *e = dir_entry(dp);
        BYTE c = e[0];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = e[DIR_ATTR] & AM_MASK;
        if (c == DDEM || (a != AM_LFN && (a & AM_VOL))) {
            // A deleted entry or a label between the parts breaks the sequence, so what was
            // collected no longer belongs to the next short entry.
            ord = 0xFF;
        } else if (a == AM_LFN) {
            // The entry flagged as last comes first on disk. It starts a new sequence, and its
            // offset is kept so that the whole set can be removed later.
            if (c & LLEF) {
                sum = e[13];
                c &= BYTE(~LLEF);
                ord = c;
                lfn_start = dp->dptr;
                match = true;
            }
            if (c == ord && sum == e[13] && ord != 0xFF) {
                // After a mismatch the sequence is still counted. The file may yet match by its
                // short name, and then its long entries must be known too.
                if (match && !cmp_lfn(fs->lfnbuf, e)) match = false;
                ord--;
            } else {
                ord = 0xFF;
            }
        } else {
            // The long name belongs to this entry only if all parts down to 1 were seen and their
            // checksum fits the short name. Parts left behind by a system that knows only short
            // names fail here.
            bool lfn_ok = ord == 0 && sum == sfn_sum(e);
            // The long name is one way to match, the short name the other. A lossy short name is
            // not compared, because different long names can be reduced to the same 11 bytes.
            if ((lfn_ok && match && !(ns & NS_DOT)) ||
                (!(ns & NS_LOSS) && std::memcmp(e, dp->fn, 11) == 0)) {
                dp->blk_ofs = lfn_ok ? lfn_start : 0xFFFFFFFF;
                return FR_OK;
            }
            ord = 0xFF;
        }
        res = dir_next(dp, false);
    } while (res == FR_OK);
    return res;
}

}  // namespace

// Rotates the sum right by one bit and adds the next byte, modulo 256; a sum of 0x01 becomes 0x80
// before the addition. It takes the 11 bytes as they are stored, including a 0x05 in first place.
BYTE sfn_sum(const BYTE *sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) {
        sum = BYTE(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

FRESULT dir_sdi(FF_DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    // Offsets must fall on an entry border and stay below the largest directory size.
    if (ofs >= MAX_DIR_BYTES || ofs % DIR_SZ) return FR_INT_ERR;
    dp->dptr = ofs;
    DWORD clst = dp->obj.sclust;
    // A start cluster of 0 stands for the root. On FAT32 the root is an ordinary chain that begins
    // at dirbase; on FAT12/16 clst stays 0, which selects the fixed root area below.
    if (clst == 0 && fs->fs_type == FS_FAT32) clst = fs->dirbase;
    LBA_t sect;
    if (clst == 0) {
        if (ofs / DIR_SZ >= fs->n_rootdir) return FR_INT_ERR;
        sect = fs->dirbase + ofs / SS;
    } else {
        DWORD csz = clust_bytes(fs);
        if (!valid_clust(fs, clst)) return FR_INT_ERR;
        // Follows one link for each full cluster in ofs. With 4096-byte clusters, offset 8224
        // takes two links and leaves 32. dptr was set earlier because it has to keep the full
        // offset.
        while (ofs >= csz) {
            clst = get_fat(fs, clst);
            if (clst == DISK_FAIL) return FR_DISK_ERR;
            if (!valid_clust(fs, clst)) return FR_INT_ERR;
            ofs -= csz;
        }
        sect = clst2sect(fs, clst) + ofs / SS;
    }
    dp->clust = clst;
    dp->sect = sect;
    dp->ofs = ofs % SS;
    return FR_OK;
}

// Moves dp one entry on, adding a cluster at the end of the chain if stretch is set. At the end
// sect becomes 0, and further calls keep returning FR_NO_FILE. dptr and ofs change only when the
// step succeeds.
FRESULT dir_next(FF_DIR *dp, bool stretch) {
    FATFS *fs = dp->obj.fs;
    DWORD ofs = dp->dptr + DIR_SZ;
    if (dp->sect == 0) return FR_NO_FILE;
    if (ofs >= MAX_DIR_BYTES) {
        dp->sect = 0;
        // No directory is larger; a chain that goes on loops or is damaged.
        if (dp->clust != 0 && get_fat(fs, dp->clust) != EOC) return FR_INT_ERR;
        return FR_NO_FILE;
    }
    // Inside a sector only the offsets change. The sector and the chain matter just when ofs
    // reaches a sector border.
    if (ofs % SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / DIR_SZ >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
        } else if ((ofs / SS) % fs->csize == 0) {
            // Reached when the step crosses into another cluster: with 8 sectors of 512 bytes per
            // cluster, at offsets 4096, 8192 and so on.
            DWORD clst = get_fat(fs, dp->clust);
            if (clst == DISK_FAIL) return FR_DISK_ERR;
            if (clst == EOC) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                clst = create_chain(fs, dp->clust);
                if (clst == 0) return FR_DENIED;
                if (clst == DISK_FAIL) return FR_DISK_ERR;
                if (clst == CHAIN_ERR) return FR_INT_ERR;
                // The new cluster may hold old file data. It has to be zeroed, or those bytes
                // would be read as directory entries.
                FRESULT res = dir_clear(fs, clst, nullptr);
                if (res != FR_OK) return res;
            } else if (!valid_clust(fs, clst)) {
                return FR_INT_ERR;
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
        }
    }
    dp->dptr = ofs;
    dp->ofs = ofs % SS;
    return FR_OK;
}

// Fills a new directory cluster with zeros (first sector from `first` if given).
FRESULT dir_clear(FATFS *fs, DWORD clst, const BYTE *first) {
    // win serves as the write buffer below, so changes it still holds must reach the disk first.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    LBA_t sect = clst2sect(fs, clst);
    if (sect == 0) return FR_INT_ERR;
    // While win is being refilled it matches no sector. If a write fails, the window stays marked
    // as empty and is not mistaken for its former sector.
    fs->winsect = NO_SECTOR;
    for (UINT i = 0; i < fs->csize; i++) {
        if (i == 0 && first) {
            std::memcpy(fs->win, first, SS);
        } else if (i <= 1) {
            // Clearing is needed at sector 0, or at sector 1 when sector 0 carried the given
            // content. From then on win is already zero.
            std::memset(fs->win, 0, SS);
        }
        DRESULT r = disk_write(fs->drv, fs->win, sect + i, 1);
        if (r != RES_OK) return disk_result(r);
    }
    // win now equals the last sector written, so it can be kept as the current window.
    fs->winsect = sect + fs->csize - 1;
    if (fs->csize == 1 && first) fs->winsect = sect;
    return FR_OK;
}

// Finds the next file or directory entry from dp onwards, or the volume label if vol is set. dp
// stays on the entry found, with its sector in the window and its long name in lfnbuf, so the
// caller must call dir_next before reading on.
FRESULT dir_read(FF_DIR *dp, bool vol) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    DWORD lfn_start = 0xFFFFFFFF;
    while (dp->sect) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        const BYTE *e = dir_entry(dp);
        BYTE c = e[0];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = e[DIR_ATTR] & AM_MASK;
        bool is_vol = a != AM_LFN && (a & AM_VOL);
        // Skips deleted entries, the dot entries during a file listing, and whatever is not of the
        // wanted kind. Each of them also ends a long-name sequence.
        if (c == DDEM || (c == '.' && !vol) || is_vol != vol || (vol && a == AM_LFN)) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = e[13];
                c &= BYTE(~LLEF);
                ord = c;
                lfn_start = dp->dptr;
            }
            // Parts arrive from last to first, so lfnbuf is filled from its end towards its start.
            // A wrong number, a foreign checksum or a malformed part drops the whole sequence.
            ord = (c == ord && sum == e[13] && ord != 0xFF && pick_lfn(fs->lfnbuf, e)) ? BYTE(ord - 1) : 0xFF;
        } else {
            // Without a complete, matching sequence the content of lfnbuf is meaningless, and
            // 0xFFFFFFFF tells get_fileinfo to use the short name.
            dp->blk_ofs = (ord == 0 && sum == sfn_sum(e)) ? lfn_start : 0xFFFFFFFF;
            return FR_OK;
        }
        res = dir_next(dp, false);
        if (res != FR_OK) break;
    }
    // After the end or an error the position is closed, so another read returns FR_NO_FILE until
    // dir_sdi sets it again.
    dp->sect = 0;
    return res;
}

// Creates the entries for the name that create_name left in lfnbuf and dp->fn; lfnbuf must not be
// overwritten in between, as dir_read would do. On success the window holds the new short entry
// with just its name and case flags, and the caller fills in the rest. exclude is the offset of an
// entry whose short name may be used again, or 0xFFFFFFFF.
FRESULT dir_register(FF_DIR *dp, DWORD exclude) {
    FATFS *fs = dp->obj.fs;
    BYTE ns = dp->fn[NSFLAG];
    if (ns & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    UINT len = 0;
    while (fs->lfnbuf[len]) len++;
    BYTE base[11];
    std::memcpy(base, dp->fn, 11);
    bool found = false;
    FRESULT res = FR_OK;
    // A lossless short name can still be taken, for instance by the shortened form of some other
    // long name.
    if (!(ns & NS_LOSS)) {
        res = sfn_exists(dp, dp->fn, exclude, &found);
        if (res != FR_OK) return res;
    }
    if ((ns & NS_LOSS) || found) {
        UINT seq;
        for (seq = 1; seq <= 100; seq++) {
            gen_numname(dp->fn, base, fs->lfnbuf, seq);
            res = sfn_exists(dp, dp->fn, exclude, &found);
            if (res != FR_OK) return res;
            if (!found) break;
        }
        // After 100 taken names the search gives up, which bounds the number of directory scans.
        if (seq > 100) return FR_DENIED;
        // The short name no longer spells what was asked for, so the long name must be stored. It
        // carries the case as well, which makes the case flags pointless.
        ns |= NS_LFN;
        ns &= BYTE(~(NS_BODY | NS_EXT));
    }
    // Rounds up to whole parts: 13 units take one entry, 14 take two.
    UINT nlfn = (ns & NS_LFN) ? (len + 12) / 13 : 0;
    res = dir_alloc(dp, nlfn + 1);
    if (res != FR_OK) return res;
    DWORD sfn_pos = dp->dptr;
    if (nlfn) {
        // dir_alloc ended on the slot for the short entry. With two parts and that slot at offset
        // 160, writing starts at 160 - 64 = 96; parts 2 and 1 go to 96 and 128, and the loop
        // leaves dp on 160 again.
        res = dir_sdi(dp, sfn_pos - nlfn * DIR_SZ);
        if (res != FR_OK) return res;
        BYTE sum = sfn_sum(dp->fn);
        for (UINT ord = nlfn; ord >= 1; ord--) {
            res = move_window(fs, dp->sect);
            if (res != FR_OK) return res;
            put_lfn(fs->lfnbuf, dir_entry(dp), BYTE(ord), sum, ord == nlfn);
            mark_dirty(fs);
            res = dir_next(dp, false);
            if (res != FR_OK) return res;
        }
    }
    res = move_window(fs, dp->sect);
    if (res != FR_OK) return res;
    BYTE *e = dir_entry(dp);
    std::memset(e, 0, DIR_SZ);
    std::memcpy(e, dp->fn, 11);
    e[DIR_NTRES] = ns & (NS_BODY | NS_EXT);  // the same bit values as the NT case flags
    mark_dirty(fs);
    dp->blk_ofs = nlfn ? sfn_pos - nlfn * DIR_SZ : 0xFFFFFFFF;
    dp->fn[NSFLAG] = ns;
    return FR_OK;
}

// Marks everything from the first long-name part up to the short entry as deleted. Long parts left
// alive would occupy directory space without belonging to a file.
FRESULT dir_remove(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    DWORD last = dp->dptr;
    DWORD first = (dp->blk_ofs == 0xFFFFFFFF || dp->blk_ofs > last) ? last : dp->blk_ofs;
    FRESULT res = dir_sdi(dp, first);
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        BYTE *e = dir_entry(dp);
        if (e[0] != DDEM) {
            e[0] = DDEM;
            mark_dirty(fs);
        }
        if (dp->dptr >= last) break;
        res = dir_next(dp, false);
    }
    // The end of the directory came before the entry itself was reached, so the structure does not
    // agree with dp.
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// The window must still hold the entry of dp and lfnbuf its long name, so this has to run before
// anything else moves the window or parses a name.
void get_fileinfo(FF_DIR *dp, FILINFO *fno) {
    FATFS *fs = dp->obj.fs;
    const BYTE *e = dir_entry(dp);
    fno->fname[0] = 0;
    if (dp->blk_ofs != 0xFFFFFFFF) {
        if (utf16_to_utf8(fs->lfnbuf, fno->fname, sizeof fno->fname) == 0) fno->fname[0] = 0;
    }
    // altname is built without case flags. When fname falls back to the short name, the flags are
    // passed, so a name such as "readme.txt" gets its lower case back.
    sfn_to_utf8(e, 0, fno->altname, sizeof fno->altname);
    if (fno->fname[0] == 0) {
        sfn_to_utf8(e, e[DIR_NTRES], fno->fname, sizeof fno->fname);
    }
    fno->fattrib = e[DIR_ATTR] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(e + DIR_SIZE);
    fno->ftime = ld16(e + DIR_WRTTIME);
    fno->fdate = ld16(e + DIR_WRTDATE);
}

// Resolves path from the current directory (or the root for a leading '/'). On success dp holds
// the entry (or NS_NONAME in fn[NSFLAG] for the directory the path started from); FR_NO_FILE
// with NS_LAST set means only the last segment is missing.
FRESULT follow_path(FF_DIR *dp, const TCHAR *path) {
    FATFS *fs = dp->obj.fs;
    if (*path == '/' || *path == '\\') {
        while (*path == '/' || *path == '\\') path++;
        dp->obj.sclust = root_sclust(fs);
    } else {
        dp->obj.sclust = fs->cdir;
    }
    dp->blk_ofs = 0xFFFFFFFF;
    if (*path == 0) {
        dp->fn[NSFLAG] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = create_name(dp, &path);
        if (res != FR_OK) return res;
        BYTE ns = dp->fn[NSFLAG];
        if (ns & NS_NONAME) {
            return dir_sdi(dp, 0);
        }
        if ((ns & NS_DOT) && dp->obj.sclust == root_sclust(fs)) {
            // The root has no dot entries; both name the root itself.
            if (ns & NS_LAST) {
                dp->fn[NSFLAG] = NS_NONAME | NS_LAST;
                return dir_sdi(dp, 0);
            }
            continue;
        }
        res = dir_find(dp);
        if (res != FR_OK) {
            // A missing segment in the middle is a path error. Only a missing last segment stays
            // FR_NO_FILE, which f_mkdir and f_rename take as permission to create it.
            if (res == FR_NO_FILE && !(ns & NS_LAST)) res = FR_NO_PATH;
            return res;
        }
        if (ns & NS_LAST) return FR_OK;
        const BYTE *e = dir_entry(dp);
        if (!(e[DIR_ATTR] & AM_DIR)) return FR_NO_PATH;
        DWORD cl = ld_clust(fs, e);
        if (cl == 0) {
            cl = root_sclust(fs);  // ".." of a first-level directory
        } else if (!valid_clust(fs, cl)) {
            return FR_INT_ERR;
        }
        // sclust moves down one level per segment. When the loop ends it is the directory that
        // holds the last segment, not the object itself; f_mkdir and f_rename rely on this.
        dp->obj.sclust = cl;
    }
}

}  // namespace ffx

using namespace ffx;

namespace {

// Opens the directory named by dj's found entry (or its origin) for walking.
FRESULT enter_dir(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    // With NS_NONAME the path named the directory where it started, whose cluster is already in
    // sclust, so there is no entry to read.
    if (!(dp->fn[NSFLAG] & NS_NONAME)) {
        const BYTE *e = dir_entry(dp);
        if (!(e[DIR_ATTR] & AM_DIR)) return FR_NO_PATH;
        DWORD cl = ld_clust(fs, e);
        if (cl == 0) cl = root_sclust(fs);
        else if (!valid_clust(fs, cl)) return FR_INT_ERR;
        dp->obj.sclust = cl;
    }
    return dir_sdi(dp, 0);
}

// get_fattime packs the date into the high half and the time into the low half. The creation
// fields are written only for new entries; the write and access fields are refreshed each time.
void stamp(BYTE *e, bool creation) {
    DWORD tm = get_fattime();
    if (creation) {
        st16(e + DIR_CRTTIME, WORD(tm));
        st16(e + DIR_CRTDATE, WORD(tm >> 16));
    }
    st16(e + DIR_WRTTIME, WORD(tm));
    st16(e + DIR_WRTDATE, WORD(tm >> 16));
    st16(e + DIR_ACCDATE, WORD(tm >> 16));
}

// The start cluster of the parent of directory clst (".." entry), root as root_sclust.
FRESULT parent_of(FATFS *fs, DWORD clst, DWORD *parent) {
    FF_DIR d;
    d.obj.fs = fs;
    d.obj.sclust = clst;
    // ".." is the second entry of a subdirectory. The root has none, so callers must stop before
    // they ask for its parent.
    FRESULT res = dir_sdi(&d, DIR_SZ);
    if (res == FR_OK) res = move_window(fs, d.sect);
    if (res != FR_OK) return res;
    const BYTE *e = dir_entry(&d);
    if (std::memcmp(e, "..         ", 11) != 0) return FR_INT_ERR;
    DWORD p = ld_clust(fs, e);
    if (p == 0) p = root_sclust(fs);
    else if (!valid_clust(fs, p)) return FR_INT_ERR;
    *parent = p;
    return FR_OK;
}

// The root appears both as 0, the form stored in ".." entries and the initial cdir, and as the
// value of root_sclust. Both must be accepted.
bool dir_is_root(FATFS *fs, DWORD cl) { return cl == root_sclust(fs) || cl == 0; }

// FR_OK if the directory holds nothing but dot entries, FR_DENIED otherwise.
FRESULT check_empty(FATFS *fs, DWORD clst) {
    FF_DIR d;
    d.obj.fs = fs;
    d.obj.sclust = clst;
    FRESULT res = dir_sdi(&d, 0);
    if (res != FR_OK) return res;
    // dir_read passes over the dot entries, so the first entry it returns proves that the
    // directory is in use. The call moves the window and may overwrite lfnbuf.
    res = dir_read(&d, false);
    if (res == FR_NO_FILE) return FR_OK;
    return res == FR_OK ? FR_DENIED : res;
}

}  // namespace

// Mounts the volume (for writing when asked) and follows path from it into d.
static FRESULT mount_and_follow(FATFS *fs, bool for_write, const TCHAR *path, FF_DIR *d) {
    FRESULT res = mount_volume(fs, for_write);
    if (res != FR_OK) return res;
    d->obj.fs = fs;
    return follow_path(d, path);
}

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path) {
    if (!dp) return FR_INVALID_OBJECT;
    // Cleared first so that a failed open leaves an object without a volume. dp is filled only
    // after the whole path has been resolved in d.
    dp->obj.fs = nullptr;
    if (!path) return FR_INVALID_NAME;
    FF_DIR d;
    FRESULT res = mount_and_follow(fs, false, path, &d);
    if (res == FR_OK) res = enter_dir(&d);
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    if (res != FR_OK) return res;
    *dp = d;
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    return FR_OK;
}

FRESULT f_closedir(FF_DIR *dp) {
    FRESULT res = validate(dp ? &dp->obj : nullptr, nullptr);
    if (res == FR_OK) dp->obj.fs = nullptr;
    return res;
}

FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    FATFS *fs;
    FRESULT res = validate(dp ? &dp->obj : nullptr, &fs);
    if (res != FR_OK) return res;
    if (!fno) return dir_sdi(dp, 0);
    res = dir_read(dp, false);
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        fno->altname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) return res;
    get_fileinfo(dp, fno);
    // dir_read stays on the entry it returned; without this step the next call would report the
    // same entry again.
    res = dir_next(dp, false);
    if (res == FR_NO_FILE) res = FR_OK;  // the next read reports the end
    return res;
}

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    if (!path) return FR_INVALID_NAME;
    FF_DIR d;
    FRESULT res = mount_and_follow(fs, false, path, &d);
    if (res != FR_OK) return res;
    if (d.fn[NSFLAG] & NS_NONAME) return FR_INVALID_NAME;  // the origin directory has no entry
    if (fno) get_fileinfo(&d, fno);
    return FR_OK;
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    if (!path) return FR_INVALID_NAME;
    FF_DIR d;
    FRESULT res = mount_and_follow(fs, true, path, &d);
    if (res == FR_OK) return (d.fn[NSFLAG] & (NS_NONAME | NS_DOT)) ? FR_INVALID_NAME : FR_EXIST;
    if (res != FR_NO_FILE) return res;
    // follow_path stopped in the directory where the new name belongs, so its cluster is the
    // parent for "..".
    DWORD pcl = d.obj.sclust;
    DWORD dcl = create_chain(fs, 0);
    if (dcl == 0) return FR_DENIED;
    if (dcl == DISK_FAIL) return FR_DISK_ERR;
    if (dcl == CHAIN_ERR) return FR_INT_ERR;
    // The new cluster gets its dot entries before anything points at it.
    BYTE dots[SS];
    std::memset(dots, 0, SS);
    std::memset(dots, ' ', 11);
    dots[0] = '.';
    dots[DIR_ATTR] = AM_DIR;
    stamp(dots, true);
    st_clust(fs, dots, dcl);
    // The second entry is a copy of the first, with the same stamp and attribute. A second dot and
    // the parent's cluster turn it into "..".
    std::memcpy(dots + DIR_SZ, dots, DIR_SZ);
    dots[DIR_SZ + 1] = '.';
    // A parent that is the root is recorded as 0, on FAT32 too, although the root has a real
    // cluster there.
    st_clust(fs, dots + DIR_SZ, dir_is_root(fs, pcl) ? 0 : pcl);
    res = dir_clear(fs, dcl, dots);
    if (res == FR_OK) res = dir_register(&d, 0xFFFFFFFF);
    if (res == FR_OK) {
        // dir_register left the new short entry in the window, so it can be completed without
        // another lookup.
        BYTE *e = dir_entry(&d);
        e[DIR_ATTR] = AM_DIR;
        stamp(e, true);
        st_clust(fs, e, dcl);
        mark_dirty(fs);
        res = sync_fs(fs);
    } else {
        (void)remove_chain(fs, dcl, 0);
        (void)sync_fs(fs);
    }
    return res;
}

// Mounts the volume for writing and finds the entry that path names. The root and the dot
// entries have no entry of their own to change (FR_INVALID_NAME).
static FRESULT find_entry_to_change(FATFS *fs, const TCHAR *path, FF_DIR *d) {
    FRESULT res = mount_and_follow(fs, true, path, d);
    if (res != FR_OK) return res;
    if (d->fn[NSFLAG] & (NS_NONAME | NS_DOT)) return FR_INVALID_NAME;
    return FR_OK;
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    if (!path) return FR_INVALID_NAME;
    FF_DIR d;
    FRESULT res = find_entry_to_change(fs, path, &d);
    if (res != FR_OK) return res;
    BYTE *e = dir_entry(&d);
    if (e[DIR_ATTR] & AM_RDO) return FR_DENIED;
    // Cluster and attributes are read now because check_empty moves the window to other sectors.
    DWORD cl = ld_clust(fs, e);
    if (e[DIR_ATTR] & AM_DIR) {
        if (!valid_clust(fs, cl)) return FR_INT_ERR;
        // fs->cdir is just a cluster number. Deleting that directory would leave it pointing at a
        // freed cluster.
        if (cl == fs->cdir) return FR_DENIED;
        DWORD dptr = d.dptr;
        res = check_empty(fs, cl);
        if (res != FR_OK) return res;
        res = dir_sdi(&d, dptr);  // back to the entry (the window moved)
        if (res != FR_OK) return res;
    }
    // The entry goes before its clusters. If freeing them fails, some clusters stay allocated
    // without an owner, but no live entry refers to freed ones.
    res = dir_remove(&d);
    // An empty file has start cluster 0 and no chain to release.
    if (res == FR_OK && cl != 0 && valid_clust(fs, cl)) res = remove_chain(fs, cl, 0);
    if (res == FR_OK) res = sync_fs(fs);
    return res;
}

FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    if (!path_old || !path_new) return FR_INVALID_NAME;
    FF_DIR djo;
    FRESULT res = mount_and_follow(fs, true, path_old, &djo);
    if (res != FR_OK) return res;
    if (djo.fn[NSFLAG] & (NS_NONAME | NS_DOT)) return FR_INVALID_NAME;
    // The entry is copied because following the second path and registering the new name both move
    // the window.
    BYTE old_entry[DIR_SZ];
    std::memcpy(old_entry, dir_entry(&djo), DIR_SZ);
    bool is_dir = old_entry[DIR_ATTR] & AM_DIR;
    DWORD old_cl = ld_clust(fs, old_entry);

    FF_DIR djn;
    djn.obj.fs = fs;
    // This also leaves the new name in lfnbuf, where dir_register expects it.
    res = follow_path(&djn, path_new);
    DWORD exclude = 0xFFFFFFFF;
    if (res == FR_OK) {
        if (djn.fn[NSFLAG] & (NS_NONAME | NS_DOT)) return FR_INVALID_NAME;
        if (djn.obj.sclust != djo.obj.sclust || djn.dptr != djo.dptr) return FR_EXIST;
        // The new name is the old entry itself (same name or another case): the entry is
        // rewritten under the new name; its short name may stay.
        exclude = djo.dptr;
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) return res;
    if (djn.fn[NSFLAG] & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;

    if (is_dir && djn.obj.sclust != djo.obj.sclust) {
        // A directory may not move into its own subtree.
        DWORD c = djn.obj.sclust;
        // Climbs through the ".." entries from the target directory to the root. Moving /a to
        // /a/b/x starts at b, reaches a, and is refused. The depth limit ends the climb when
        // damaged entries form a loop.
        for (UINT depth = 0; !dir_is_root(fs, c); depth++) {
            if (c == old_cl || depth > 1000) return FR_INVALID_NAME;
            res = parent_of(fs, c, &c);
            if (res != FR_OK) return res;
        }
    }
    // The new name is registered before the old one is removed, so a failure here, such as a full
    // directory, leaves the old entry in place.
    res = dir_register(&djn, exclude);
    if (res != FR_OK) return res;
    BYTE *e = dir_entry(&djn);
    BYTE ntres = e[DIR_NTRES];
    // Everything after the name is taken over: attributes, times, start cluster and size. The data
    // does not move. This overwrites the case flags just set by dir_register, which is why they
    // were saved in ntres.
    std::memcpy(e + 11, old_entry + 11, DIR_SZ - 11);
    // The case flags describe the new name; the other bits of this byte come from the old entry.
    e[DIR_NTRES] = BYTE((old_entry[DIR_NTRES] & ~(NT_BODY_LOW | NT_EXT_LOW)) | ntres);
    if (!is_dir) e[DIR_ATTR] |= AM_ARC;
    mark_dirty(fs);
    res = dir_remove(&djo);
    if (res == FR_OK && is_dir && djn.obj.sclust != djo.obj.sclust && valid_clust(fs, old_cl)) {
        // The moved directory's ".." follows it.
        FF_DIR d;
        d.obj.fs = fs;
        d.obj.sclust = old_cl;
        res = dir_sdi(&d, DIR_SZ);
        if (res == FR_OK) res = move_window(fs, d.sect);
        if (res == FR_OK) {
            BYTE *dd = dir_entry(&d);
            if (std::memcmp(dd, "..         ", 11) == 0) {
                st_clust(fs, dd, dir_is_root(fs, djn.obj.sclust) ? 0 : djn.obj.sclust);
                mark_dirty(fs);
            }
        }
    }
    if (res == FR_OK) res = sync_fs(fs);
    return res;
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    if (!path) return FR_INVALID_NAME;
    FF_DIR d;
    FRESULT res = mount_and_follow(fs, false, path, &d);
    if (res == FR_OK) res = enter_dir(&d);
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    // Changed only on success, so a failed call keeps the current directory.
    if (res == FR_OK) fs->cdir = d.obj.sclust;
    return res;
}

FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    if (!buff || len < 2) return FR_NOT_ENOUGH_CORE;
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) return res;
    // Build the path backwards from the end of buff, one parent lookup per level.
    UINT i = len - 1;
    buff[i] = 0;
    DWORD cl = fs->cdir;
    FILINFO *fno = nullptr;
    static_assert(sizeof(FILINFO) < 1024);
    FILINFO info;
    fno = &info;
    // A directory does not store its own name, so each level looks up the parent and searches it
    // for the entry with this start cluster. For /a/b and len 16, "b" goes to index 14, '/' to 13,
    // "a" to 12 and '/' to 11; the five bytes from 11 on are then moved to the front.
    for (UINT depth = 0; !dir_is_root(fs, cl); depth++) {
        if (depth > 1000) return FR_INT_ERR;
        DWORD pcl;
        res = parent_of(fs, cl, &pcl);
        if (res != FR_OK) return res;
        FF_DIR d;
        d.obj.fs = fs;
        d.obj.sclust = pcl;
        res = dir_sdi(&d, 0);
        bool found = false;
        while (res == FR_OK) {
            res = dir_read(&d, false);
            if (res != FR_OK) break;
            const BYTE *e = dir_entry(&d);
            if ((e[DIR_ATTR] & AM_DIR) && ld_clust(fs, e) == cl) {
                found = true;
                break;
            }
            res = dir_next(&d, false);
        }
        if (res == FR_NO_FILE) res = FR_INT_ERR;  // the parent does not list us
        if (res != FR_OK || !found) return res == FR_OK ? FR_INT_ERR : res;
        get_fileinfo(&d, fno);
        UINT n = UINT(std::strlen(fno->fname));
        // The name and its leading '/' both have to fit in front of what is already there.
        if (n + 1 > i) return FR_NOT_ENOUGH_CORE;
        i -= n;
        std::memcpy(buff + i, fno->fname, n);
        buff[--i] = '/';
        cl = pcl;
    }
    // No level was added, so the current directory is the root. The check for len < 2 guarantees
    // room for this '/'.
    if (i == len - 1) buff[--i] = '/';
    // Source and destination may overlap, which memcpy does not allow.
    std::memmove(buff, buff + i, len - i);
    return FR_OK;
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    if (!path || !fno) return FR_INVALID_PARAMETER;
    FF_DIR d;
    FRESULT res = find_entry_to_change(fs, path, &d);
    if (res != FR_OK) return res;
    BYTE *e = dir_entry(&d);
    if (ld16(e + DIR_WRTTIME) != fno->ftime || ld16(e + DIR_WRTDATE) != fno->fdate) {
        st16(e + DIR_WRTTIME, fno->ftime);
        st16(e + DIR_WRTDATE, fno->fdate);
        mark_dirty(fs);
    }
    return sync_fs(fs);
}

FRESULT f_chmod(FATFS *fs, const TCHAR *path, BYTE attr, BYTE mask) {
    if (!path) return FR_INVALID_NAME;
    FF_DIR d;
    FRESULT res = find_entry_to_change(fs, path, &d);
    if (res != FR_OK) return res;
    // The directory and label bits say what an entry is, so callers cannot change them.
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    BYTE *e = dir_entry(&d);
    // Bits in mask come from attr, the others from the entry. With attr 0x01 and mask 0x03, an
    // entry of 0x22 becomes 0x01 | 0x20 = 0x21.
    BYTE na = BYTE((attr & mask) | (e[DIR_ATTR] & ~mask));
    if (na != e[DIR_ATTR]) {
        e[DIR_ATTR] = na;
        mark_dirty(fs);
    }
    return sync_fs(fs);
}

// ---- Volume label ------------------------------------------------------------------------

namespace {

// Byte offset of the 11-byte label field in the boot sector. The fields before it lie at fixed
// distances: the record signature 5 bytes earlier, the serial number 4 bytes earlier.
UINT label_offset(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? 71 : 43; }

// The label is an entry of the root directory with the volume attribute. On success the window
// holds it; FR_NO_FILE means the volume has none.
FRESULT find_label(FATFS *fs, FF_DIR *d) {
    d->obj.fs = fs;
    d->obj.sclust = root_sclust(fs);
    FRESULT res = dir_sdi(d, 0);
    if (res == FR_OK) res = dir_read(d, true);
    return res;
}

// Puts the label into the boot sector(s) too; tools compare the two copies.
FRESULT set_boot_label(FATFS *fs, const BYTE *lab) {
    FRESULT res = move_window(fs, fs->volbase);
    if (res != FR_OK) return res;
    LBA_t backup = 0;
    if (fs->fs_type == FS_FAT32) {
        WORD bk = ld16(fs->win + 50);
        // The backup's number counts from the start of the volume. It is accepted only if it lies
        // before the first FAT, so that no FAT or data sector is modified.
        if (bk != 0 && bk != 0xFFFF && fs->volbase + bk < fs->fatbase) backup = fs->volbase + bk;
    }
    const UINT lo = label_offset(fs);
    for (UINT k = 0; k < 2; k++) {
        if (k == 1) {
            if (backup == 0) break;
            res = move_window(fs, backup);
            if (res != FR_OK) return res;
            // Without the boot signature this sector is not a copy of the boot sector and must
            // stay untouched.
            if (ld16(fs->win + 510) != 0xAA55) break;
        }
        if (fs->win[lo - 5] != 0x29) continue;  // no extended boot record, so no label field
        if (std::memcmp(fs->win + lo, lab, 11) != 0) {
            std::memcpy(fs->win + lo, lab, 11);
            mark_dirty(fs);
        }
    }
    return FR_OK;
}

}  // namespace

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) return res;
    if (label) {
        FF_DIR d;
        res = find_label(fs, &d);
        // Set before the result is examined, so a volume without a label yields an empty string
        // and FR_OK.
        label[0] = 0;
        if (res == FR_OK) {
            BYTE raw[11];
            std::memcpy(raw, dir_entry(&d), 11);
            // Labels keep their spaces inside; only trailing ones are padding.
            UINT n = 11;
            while (n > 0 && raw[n - 1] == ' ') n--;
            UINT o = 0;
            for (UINT k = 0; k < n; k++) {
                // Undoes the replacement of a first byte that equals the deleted mark.
                BYTE c = (k == 0 && raw[k] == 0x05) ? DDEM : raw[k];
                o += put_utf8(oem2uni(c), label + o);
            }
            label[o] = 0;
        } else if (res != FR_NO_FILE) {
            return res;
        }
        res = FR_OK;
    }
    if (vsn) {
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) return res;
        *vsn = ld32(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
    }
    return res;
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    if (!label) return FR_INVALID_NAME;
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) return res;
    BYTE lab[11];
    std::memset(lab, ' ', 11);
    UINT n = 0;
    const TCHAR *p = label;
    while (*p) {
        DWORD cp = utf8_next(&p);
        if (cp == 0xFFFFFFFF || cp > 0xFFFF) return FR_INVALID_NAME;
        WORD wc = wtoupper(WORD(cp));
        // strchr converts its argument to char, so U+012A would be taken for '*' and U+0100 would
        // match the terminating NUL. Units from 0x80 up are therefore passed as 1, which is not in
        // the list.
        if (wc < 0x20 || wc == 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", int(wc < 0x80 ? wc : 1))) {
            return FR_INVALID_NAME;
        }
        BYTE b = uni2oem(wc);
        // Each character takes one OEM byte and the field has 11. The test comes before the store,
        // so lab cannot overflow.
        if (b == 0 || n >= 11) return FR_INVALID_NAME;
        lab[n++] = b;
    }
    while (n > 0 && lab[n - 1] == ' ') n--;
    for (UINT k = n; k < 11; k++) lab[k] = ' ';
    if (lab[0] == ' ' && n > 0) return FR_INVALID_NAME;  // a label may not start with a space
    if (lab[0] == DDEM) lab[0] = 0x05;

    FF_DIR d;
    res = find_label(fs, &d);
    if (res == FR_OK) {
        BYTE *e = dir_entry(&d);
        // An empty label means removal: the entry is marked as deleted and its slot can be used
        // again.
        if (n == 0) {
            e[0] = DDEM;
            mark_dirty(fs);
        } else if (std::memcmp(e, lab, 11) != 0) {
            std::memcpy(e, lab, 11);
            stamp(e, false);
            mark_dirty(fs);
        }
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        if (n > 0) {
            // The search left d at the end of the root. dir_alloc starts over from the first
            // entry, so it can take a deleted slot before the directory has to grow.
            d.obj.sclust = root_sclust(fs);
            res = dir_alloc(&d, 1);
            if (res == FR_OK) {
                BYTE *e = dir_entry(&d);
                std::memset(e, 0, DIR_SZ);
                std::memcpy(e, lab, 11);
                e[DIR_ATTR] = AM_VOL;
                stamp(e, false);
                mark_dirty(fs);
            }
        }
    }
    if (res != FR_OK) return res;
    // Content of the boot sector field when the volume has no label; the directory then holds no
    // label entry at all.
    static const BYTE kNoName[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
    res = set_boot_label(fs, n > 0 ? lab : kNoName);
    if (res == FR_OK) res = sync_fs(fs);
    return res;
}
