// Test support for the FAT engine: the disk_* functions over a RamDisk, and the host-tool helpers.
// The disk functions take the RamDisk as the volume's drive handle.
#include "tests/unit/fat/fat_test_util.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace fattest;

// Sectors are handled one at a time, so a run that crosses the end of the image or fail_read_from
// has already filled the front of buff when RES_ERROR comes back. A failed sector is not counted
// in reads.
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    auto *d = static_cast<RamDisk *>(drv);
    if (!d) return RES_PARERR;
    for (UINT i = 0; i < count; i++) {
        uint64_t s = uint64_t(sector) + i;
        // With fail_read_from at its default of -1 the second test is off; 0 makes sector 0 fail
        // as well.
        if (s >= d->sectors() || (d->fail_read_from >= 0 && s >= uint64_t(d->fail_read_from))) {
            return RES_ERROR;
        }
        d->reads++;
        if (s == 0 && d->fixed_mbr) {
            // The medium includes the table's own sector, so the partition gets one less: 2049
            // sectors give a partition of 2048.
            auto t = fixed_table(d->sectors() - 1);
            std::memcpy(buff + i * 512, t.data(), 512);
        } else {
            std::memcpy(buff + i * 512, d->img.data() + s * 512, 512);
        }
    }
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    auto *d = static_cast<RamDisk *>(drv);
    if (!d) return RES_PARERR;
    // Tested before the loop, so a protected disk changes neither the image nor the counters.
    if (d->write_protect) return RES_WRPRT;
    for (UINT i = 0; i < count; i++) {
        uint64_t s = uint64_t(sector) + i;
        if (s >= d->sectors()) return RES_ERROR;
        // The caller sees success and no counter moves, just as if the sector had not been part of
        // the request.
        if (s == 0 && d->fixed_mbr) continue;
        d->writes++;
        d->per_sector[uint32_t(s)]++;
        // The comparison must come before the copy; after it the two sides would be equal and each
        // write would count as redundant.
        if (std::memcmp(d->img.data() + s * 512, buff + i * 512, 512) == 0) d->redundant++;
        std::memcpy(d->img.data() + s * 512, buff + i * 512, 512);
    }
    return RES_OK;
}

// Each query writes through buff with its own type, so the caller's variable must have the width
// that belongs to the command. CTRL_SYNC does not touch buff.
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    auto *d = static_cast<RamDisk *>(drv);
    if (!d) return RES_PARERR;
    switch (cmd) {
        case CTRL_SYNC: d->syncs++; return RES_OK;
        case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = d->sectors(); return RES_OK;
        case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = 512; return RES_OK;
        case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
        case IOCTL_INIT: *static_cast<DSTATUS *>(buff) = 0; return RES_OK;
        case IOCTL_STATUS: *static_cast<DSTATUS *>(buff) = d->write_protect ? STA_PROTECT : 0; return RES_OK;
        default: return RES_PARERR;
    }
}

// A constant clock makes timestamps predictable: the upper half, 0x4921, is the date the directory
// test expects on /a.
DWORD get_fattime() { return 0x49218571; }  // 2016-09-01 16:43:34
DWORD make_volid() { return 0x1234ABCD; }

namespace fattest {

// Builds a sector with one partition entry, which starts at 0x1BE. Start sector and size are
// little-endian, so 2048 sectors (0x800) put 0 in 0x1CA and 8 in 0x1CB. The type byte is the same
// whatever FAT type the volume has.
std::vector<uint8_t> fixed_table(uint32_t sectors) {
    std::vector<uint8_t> t(512, 0);
    t[0x1BF] = t[0x1C0] = t[0x1C1] = 0xFF;
    t[0x1C2] = 0x06;
    t[0x1C3] = t[0x1C4] = t[0x1C5] = 0xFF;
    t[0x1C6] = 1;
    for (int i = 0; i < 4; i++) t[0x1CA + i] = uint8_t(sectors >> (8 * i));
    t[0x1FE] = 0x55;
    t[0x1FF] = 0xAA;
    return t;
}

// Runs cmd through the shell and waits for it. The status stays -1 if the pipe cannot be opened or
// the shell is ended by a signal, so a caller that compares with 0 covers those cases too.
ToolResult run(const std::string &cmd) {
    ToolResult r;
    std::string full = "MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 " + cmd + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The loop above has read to end of file by now, so the child is not left blocked on a full
    // pipe.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The initializer of the static runs once, on the first call, and later calls return the same
// path. The process id keeps two test binaries started in one directory apart.
std::string work_dir() {
    static std::string dir = [] {
        std::string d = std::filesystem::current_path().string() + "/fat-test-" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

bool tools_present() {
    // The chain gives 0 only when the shell finds all four names. It runs again on each call.
    return run("command -v fsck.fat && command -v mkfs.fat && command -v mdir && command -v mcopy").status == 0;
}

// Writes the medium as a reader of the disk would see it: with fixed_mbr the generated table
// replaces the first 512 bytes of img. The image must then hold at least one sector, or the size
// subtraction wraps.
void save(const RamDisk &d, const std::string &path) {
    std::ofstream f(path, std::ios::binary);
    if (d.fixed_mbr) {
        auto t = fixed_table(d.sectors() - 1);
        f.write(reinterpret_cast<const char *>(t.data()), 512);
        f.write(reinterpret_cast<const char *>(d.img.data()) + 512, std::streamsize(d.img.size() - 512));
    } else {
        f.write(reinterpret_cast<const char *>(d.img.data()), std::streamsize(d.img.size()));
    }
}

// Only the bytes come back: fixed_mbr, write_protect and the counters have their defaults. A file
// that cannot be opened gives a disk of 0 sectors.
RamDisk load(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    RamDisk d;
    d.img.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return d;
}

bool fsck_clean(const RamDisk &d, uint32_t off, std::string *out) {
    std::string path = work_dir() + "/fsck.img";
    {
        // The inner block closes the stream, which flushes the image before fsck.fat opens it.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(d.img.data()) + uint64_t(off) * 512,
                std::streamsize(d.img.size() - uint64_t(off) * 512));
    }
    ToolResult r = run("fsck.fat -n '" + path + "'");
    if (out) *out = r.out;
    // Exit status 0 is not enough: the text must also be free of "Auto-" and "differ". The output
    // is handed over first, so a failing caller can print it.
    return r.status == 0 && r.out.find("Auto-") == std::string::npos &&
           r.out.find("differ") == std::string::npos;
}

bool fsck_counts(const std::string &s, uint32_t *used, uint32_t *total) {
    // For "9 files, 12/2036 clusters" p is the blank before "clusters" and q the one before "12",
    // which leaves "12/2036" for sscanf. Without an earlier blank q is npos, and q + 1 wraps to 0,
    // the start of the text.
    auto p = s.find(" clusters");
    if (p == std::string::npos) return false;
    auto q = s.rfind(' ', p - 1);
    std::string frac = s.substr(q + 1, p - q - 1);
    return std::sscanf(frac.c_str(), "%u/%u", used, total) == 2;
}

std::string mtools_target(const std::string &img, uint32_t off) {
    // mtools takes the offset in bytes after "@@", so a volume at sector 1 gives "@@512".
    return "-i '" + img + "@@" + std::to_string(uint64_t(off) * 512) + "'";
}

std::map<std::string, std::string> walk(FATFS *fs, const std::string &dir) {
    std::map<std::string, std::string> m;
    FF_DIR d;
    // A directory that cannot be opened yields an empty map, so for a subdirectory only its own
    // "<dir>" entry remains.
    if (f_opendir(fs, &d, dir.c_str()) != FR_OK) return m;
    // Names are collected and the directory closed before descending, so the recursion does not
    // hold a directory object open per level.
    std::vector<std::pair<std::string, bool>> names;
    for (;;) {
        FILINFO fi;
        if (f_readdir(&d, &fi) != FR_OK || fi.fname[0] == 0) break;
        names.push_back({fi.fname, (fi.fattrib & AM_DIR) != 0});
    }
    (void)f_closedir(&d);
    for (auto &[n, isdir] : names) {
        // The root's own slash is dropped here, otherwise its children would be keyed "//name" and
        // would not match walk_host.
        std::string p = (dir == "/" ? "" : dir) + "/" + n;
        if (isdir) {
            m[p] = "<dir>";
            for (auto &kv : walk(fs, p)) m.insert(kv);
        } else {
            std::string data;
            m[p] = read_file(fs, p, &data) == FR_OK ? data : "<unreadable>";
        }
    }
    return m;
}

// Produces the same keys and "<dir>" markers as walk, so the two maps can be compared with ==.
std::map<std::string, std::string> walk_host(const std::string &dir) {
    std::map<std::string, std::string> m;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string rel = "/" + std::filesystem::relative(e.path(), dir).string();
        if (e.is_directory()) {
            m[rel] = "<dir>";
        } else {
            std::ifstream f(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            m[rel] = ss.str();
        }
    }
    return m;
}

// The file is closed even after a failed write, and the write's error wins over the one from
// closing. A full volume shows as FR_OK with a small bw, which becomes FR_DENIED here.
FRESULT write_file(FATFS *fs, const std::string &path, const std::string &data, BYTE mode) {
    FIL f;
    FRESULT r = f_open(fs, &f, path.c_str(), mode);
    if (r != FR_OK) return r;
    UINT bw = 0;
    r = f_write(&f, data.data(), UINT(data.size()), &bw);
    FRESULT c = f_close(&f);
    if (r == FR_OK && bw != data.size()) r = FR_DENIED;
    return r != FR_OK ? r : c;
}

// Reads until a block comes back short. A file of exactly 3072 bytes therefore takes a third read
// that returns 0. After a read error data keeps what arrived before it; if the open fails data is
// untouched.
FRESULT read_file(FATFS *fs, const std::string &path, std::string *data) {
    FIL f;
    FRESULT r = f_open(fs, &f, path.c_str(), FA_READ);
    if (r != FR_OK) return r;
    data->clear();
    char buf[1536];
    for (;;) {
        UINT br = 0;
        r = f_read(&f, buf, sizeof buf, &br);
        if (r != FR_OK) break;
        data->append(buf, br);
        if (br < sizeof buf) break;
    }
    FRESULT c = f_close(&f);
    return r != FR_OK ? r : c;
}

// A xorshift generator whose low byte is stored at each step. The same seed gives the same bytes,
// and a shorter result is a prefix of a longer one, so tests can regenerate the expected contents
// instead of keeping them.
std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

}  // namespace fattest
