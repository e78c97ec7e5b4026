// Tests of the FAT engine against the host's FAT tools (fsck.fat, mkfs.fat, mtools) and crafted
// media: formatting, reading tool-made volumes, writing, renaming, labels, errors and write counts.
#include "tests/unit/fat/fat_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace fattest;

namespace {

// The scratch images live only as long as the test binary runs.
class CleanWorkDir : public testing::Environment {
    // Runs after the last test. Files in the directory are shared by name between tests, so no
    // test may expect an image from an earlier one to be intact.
    void TearDown() override { std::filesystem::remove_all(work_dir()); }
};
// Registered during static initialization, before the tests start. GoogleTest takes ownership of
// the object, so it must not be deleted here.
[[maybe_unused]] testing::Environment *const kCleanEnv = testing::AddGlobalTestEnvironment(new CleanWorkDir);

// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test body; in a helper it would leave just the helper.
#define REQUIRE_TOOLS() \
    if (!tools_present()) GTEST_SKIP() << "dosfstools/mtools not installed"

// A RAM disk and the volume object that uses it. fs.drv points at the disk member of the same
// object, so a Vol must stay where it was built: a copy's drv would still point into the original.
// Tests that need a second volume copy the RamDisk and build a new Vol around it.
struct Vol {
    RamDisk disk;
    FATFS fs{};
    explicit Vol(size_t sectors) : disk(sectors) { fs.drv = &disk; }
    explicit Vol(RamDisk d) : disk(std::move(d)) { fs.drv = &disk; }
};

// A volume made by mkfs.fat of the given FAT type and size in KiB (whole medium, no table).
RamDisk tool_image(int fat, int kib, const std::string &extra = "") {
    // The name is fixed, so each call replaces the image of the previous one.
    std::string img = work_dir() + "/tool.img";
    // With -C mkfs.fat creates the image file itself, so a leftover one has to go first.
    std::filesystem::remove(img);
    ToolResult r = run("mkfs.fat -F " + std::to_string(fat) + " " + extra + " -C '" + img + "' " + std::to_string(kib));
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function with
    // a result. If the tool fails, the caller's own mount check stops the test.
    EXPECT_EQ(r.status, 0) << r.out;
    return load(img);
}

// Returns the sector where the volume begins, 0 when it starts at the front of the medium. With
// fixed_mbr the image's own sector 0 is not what readers see, so the answer comes from the flag.
uint32_t partition_start(const RamDisk &d) {
    if (d.fixed_mbr) return 1;
    const uint8_t *pe = d.img.data() + 446;
    // A FAT boot sector ends in 55 AA just like a partition table, so the signature alone does not
    // decide. A first byte of EB or E9 is the jump instruction of a boot sector and means there is
    // no table.
    if (d.img[510] == 0x55 && d.img[511] == 0xAA && pe[4] != 0 && d.img[0] != 0xEB && d.img[0] != 0xE9) {
        // Little-endian start sector: bytes 3F 00 00 00 give 63. The top byte is widened to
        // unsigned first, since shifting it by 24 as an int could reach the sign bit.
        return pe[8] | (pe[9] << 8) | (pe[10] << 16) | (uint32_t(pe[11]) << 24);
    }
    return 0;
}

// --- Formatting --------------------------------------------------------------------------

struct MkfsCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    // Size of the whole medium, table sector included: 2049 is one table sector plus a 1 MiB
    // partition.
    uint32_t sectors;
    BYTE opt;
    bool fixed_mbr;
    // For FM_ANY this is the type f_mkfs has to pick by itself from the size.
    BYTE want_type;
};

class Mkfs : public testing::TestWithParam<MkfsCase> {};

// Formats a blank medium, adds a small tree through the engine and then lets the host tools judge
// the raw image: fsck.fat for consistency, mdir for the names, mtype for contents, mlabel for the
// label. The engine and fsck.fat must also agree on the free space.
TEST_P(Mkfs, ImageIsCleanAndReadableByTools) {
    REQUIRE_TOOLS();
    const MkfsCase &c = GetParam();
    Vol v(c.sectors);
    v.disk.fixed_mbr = c.fixed_mbr;
    // Partition 1 is the one described by the fixed table, and it matches the start sector 1 that
    // partition_start returns for such a disk.
    v.fs.part = c.fixed_mbr ? 1 : 0;
    BYTE work[512];
    // The medium is still zeroed, so with the fixed table there is a partition but no volume in
    // it, which has to give the same error as no table at all.
    ASSERT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
    ASSERT_EQ(f_mkfs(&v.fs, c.opt, 0, work, sizeof work), FR_OK);
    // The starter set a fresh drive gets, made without an explicit mount in between.
    ASSERT_EQ(f_setlabel(&v.fs, "VELMORAFS"), FR_OK);
    EXPECT_EQ(v.fs.fs_type, c.want_type);
    ASSERT_EQ(f_mkdir(&v.fs, "/.fseventsd"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/.fseventsd/no_log", ""), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/sd"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/code.py", "print(\"Hello World!\")\n"), FR_OK);
    ASSERT_EQ(write_file(&v.fs, "/settings.toml", ""), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/lib"), FR_OK);
    // The checks below read the RAM disk directly, so whatever the engine still holds in memory
    // has to be written out first.
    ASSERT_EQ(f_syncfs(&v.fs), FR_OK);

    uint32_t off = partition_start(v.disk);
    // FM_SFD asks for a volume without a partition table, so the offset must be 0 with it and
    // nonzero without it.
    EXPECT_EQ(off != 0, !(c.opt & FM_SFD));
    std::string out;
    EXPECT_TRUE(fsck_clean(v.disk, off, &out)) << out;
    std::string img = work_dir() + "/mkfs.img";
    save(v.disk, img);
    // The listing is recursive and has one full path per line; directories end in a slash, hence
    // "::/lib/".
    ToolResult dir = run("mdir -/ -b " + mtools_target(img, off) + " ::/");
    EXPECT_EQ(dir.status, 0) << dir.out;
    for (const char *p : {"::/code.py", "::/lib/", "::/sd/placeholder.txt", "::/.fseventsd/no_log", "::/settings.toml"}) {
        EXPECT_NE(dir.out.find(p), std::string::npos) << p << "\n" << dir.out;
    }
    // run merges stderr into the text, so a warning from mtype fails this comparison too.
    EXPECT_EQ(run("mtype " + mtools_target(img, off) + " ::/code.py").out, "print(\"Hello World!\")\n");
    EXPECT_NE(run("mlabel -s " + mtools_target(img, off) + " ::").out.find("VELMORAFS"), std::string::npos);
    DWORD freec = 0;
    ASSERT_EQ(f_getfree(&v.fs, &freec), FR_OK);
    uint32_t used, total;
    ASSERT_TRUE(fsck_counts(out, &used, &total)) << out;
    // fsck.fat prints used and total clusters; for 12/2036 the engine has to report 2024 free.
    EXPECT_EQ(freec, total - used);
}

// The sizes cover both outcomes of the automatic choice: FM_ANY gives FAT12 on a 1 MiB partition
// and FAT16 on an 8 MiB one. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Types, Mkfs, testing::Values(
    MkfsCase{"flash1M", 2049, FM_ANY, true, FS_FAT12},
    MkfsCase{"flash8M", 16385, FM_ANY, true, FS_FAT16},
    MkfsCase{"mbr4M", 8192, FM_ANY, false, FS_FAT16},
    MkfsCase{"sfd2M", 4096, FM_FAT | FM_SFD, false, FS_FAT12},
    MkfsCase{"fat32", 81920, FM_FAT32, false, FS_FAT32},
    MkfsCase{"fat32sfd", 81920, FM_FAT32 | FM_SFD, false, FS_FAT32}),
    [](const testing::TestParamInfo<MkfsCase> &i) { return std::string(i.param.name); });

TEST(MkfsLimits, RequestsThatCannotFitAreAborted) {
    BYTE work[512];
    Vol small(20000);  // 10 MB: too small for FAT32
    // FAT32 needs at least 65525 clusters, and 20000 sectors cannot supply them even at one sector
    // per cluster.
    EXPECT_EQ(f_mkfs(&small.fs, FM_FAT32 | FM_SFD, 0, work, sizeof work), FR_MKFS_ABORTED);
    // The work buffer must hold at least one 512-byte sector.
    EXPECT_EQ(f_mkfs(&small.fs, FM_FAT | FM_SFD, 0, work, 100), FR_NOT_ENOUGH_CORE);
    // 3 is not a power of two, so it cannot be a cluster size.
    EXPECT_EQ(f_mkfs(&small.fs, FM_FAT | FM_SFD, 3, work, sizeof work), FR_INVALID_PARAMETER);
    EXPECT_EQ(f_mkfs(&small.fs, FM_FAT | FM_SFD, 4096, work, sizeof work), FR_OK);  // cluster size in bytes
    ASSERT_EQ(f_mount(&small.fs), FR_OK);
    // 4096 bytes over 512-byte sectors make 8 sectors per cluster. The mount before this reads the
    // value back from the formatted volume.
    EXPECT_EQ(small.fs.csize, 8);
    // Set last, because the successful format above has to write.
    small.disk.write_protect = true;
    EXPECT_EQ(f_mkfs(&small.fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_WRITE_PROTECTED);
}

// --- Reading volumes made by the tools ------------------------------------------------------

class ToolMade : public testing::TestWithParam<int> {};

// Builds a tree on the host, lets mcopy put it on a volume from mkfs.fat and expects the engine to
// read back the same names, contents and directories. The parameter is the FAT type, 12, 16 or 32.
TEST_P(ToolMade, ReadsBackWhatMcopyWrote) {
    REQUIRE_TOOLS();
    int fat = GetParam();
    std::string src = work_dir() + "/src" + std::to_string(fat);
    std::filesystem::remove_all(src);
    std::filesystem::create_directories(src + "/sub/deeper/deepest");
    // The stream is a temporary that closes at the end of the statement, so the data is on disk
    // before mcopy runs. Parent directories must exist already.
    auto put = [&](const std::string &p, const std::string &data) {
        std::ofstream(src + "/" + p, std::ios::binary) << data;
    };
    put("README.TXT", "short upper\n");
    put("lower.txt", "short lower\n");
    put("A very long file name with spaces.text", pattern(777, 1));
    put("naïve café.txt", "utf-8\n");
    // An empty file has no cluster at all, which is a separate case when reading.
    put("empty", "");
    put("sub/big.bin", pattern(300000, 2));
    put("sub/deeper/Mixed.Case", "mixed");
    put("sub/deeper/deepest/x", pattern(4096, 3));
    // A name such as "many file 0.dat" has 15 characters and needs two long-name entries plus the
    // short one. Forty of them take at least 3840 bytes, so reading the directory crosses several
    // sectors.
    for (int i = 0; i < 40; i++) put("sub/many file " + std::to_string(i) + ".dat", std::to_string(i));
    // Sizes are in KiB and chosen per type: 40000 KiB are 80000 sectors, enough for the 65525
    // clusters FAT32 needs if clusters are one sector.
    RamDisk d = tool_image(fat, fat == 32 ? 40000 : fat == 16 ? 16384 : 2048);
    std::string img = work_dir() + "/tool.img";
    save(d, img);
    ToolResult r = run("mcopy -s " + mtools_target(img, 0) + " '" + src + "'/* ::/");
    ASSERT_EQ(r.status, 0) << r.out;
    // mcopy changed the file, not d, so the image has to be loaded again.
    Vol v(load(img));
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    EXPECT_EQ(v.fs.fs_type, fat == 12 ? FS_FAT12 : fat == 16 ? FS_FAT16 : FS_FAT32);
    // One comparison covers missing and extra entries, spelling, contents and the kind of each
    // entry.
    EXPECT_EQ(walk(&v.fs, "/"), walk_host(src));
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, "/SUB/BIG.BIN", &fi), FR_OK);  // names compare without case
    EXPECT_EQ(fi.fsize, 300000u);
    EXPECT_EQ(f_stat(&v.fs, "/sub/deeper", &fi), FR_OK);
    EXPECT_TRUE(fi.fattrib & AM_DIR);
    std::string out;
    // Checked on the engine's own disk after mounting and reading, so damage done by those steps
    // would show here.
    ASSERT_TRUE(fsck_clean(v.disk, 0, &out)) << out;
    uint32_t used, total;
    ASSERT_TRUE(fsck_counts(out, &used, &total));
    DWORD freec;
    ASSERT_EQ(f_getfree(&v.fs, &freec), FR_OK);
    EXPECT_EQ(freec, total - used);
}

INSTANTIATE_TEST_SUITE_P(Fat, ToolMade, testing::Values(12, 16, 32));

// --- Writing, checked by the tools ---------------------------------------------------------

class Writes : public testing::TestWithParam<int> {};

// Drives the engine through creating, appending, deleting, moving and labelling, then compares its
// view with that of the host tools. Several later checks depend on earlier steps, such as the
// moved files and the label, so the order of the operations matters.
TEST_P(Writes, ToolsAgreeWithWhatWeWrote) {
    REQUIRE_TOOLS();
    int fat = GetParam();
    // One sector per cluster on the FAT16 volume gives close to 16000 clusters, well above the
    // 4085 where FAT16 begins.
    Vol v(tool_image(fat, fat == 32 ? 40000 : fat == 16 ? 8192 : 1440, fat == 16 ? "-s 1" : ""));
    FATFS *fs = &v.fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/docs"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/docs/Nested Folder"), FR_OK);
    ASSERT_EQ(write_file(fs, "/docs/Nested Folder/report final version.txt", pattern(10000, 7)), FR_OK);
    ASSERT_EQ(write_file(fs, "/UPPER.TXT", "upper"), FR_OK);
    ASSERT_EQ(write_file(fs, "/lower.txt", "lower"), FR_OK);
    ASSERT_EQ(write_file(fs, "/MiXeD.txt", "mixed"), FR_OK);
    ASSERT_EQ(write_file(fs, "/日本語 ファイル.txt", "unicode"), FR_OK);
    // This character lies outside the basic plane and takes two UTF-16 units in a long name.
    ASSERT_EQ(write_file(fs, "/emoji 😀.txt", "astral"), FR_OK);
    // The names share their beginning, so their short aliases collide and each needs a different
    // number.
    for (int i = 0; i < 30; i++) {  // numeric tails beyond the first few
        ASSERT_EQ(write_file(fs, "/docs/long name number " + std::to_string(i) + ".txt", std::to_string(i)), FR_OK);
    }
    ASSERT_EQ(write_file(fs, "/append.bin", pattern(1000, 8)), FR_OK);
    // The append starts at byte 1000, which is 488 bytes into the second sector, so the existing
    // part of that sector has to be kept.
    ASSERT_EQ(write_file(fs, "/append.bin", pattern(3000, 9), FA_WRITE | FA_OPEN_APPEND), FR_OK);
    ASSERT_EQ(write_file(fs, "/gone.txt", pattern(5000, 10)), FR_OK);
    // Its clusters must come back as free; a chain left without an entry would upset the fsck
    // check and the free count below.
    ASSERT_EQ(f_unlink(fs, "/gone.txt"), FR_OK);
    ASSERT_EQ(f_rename(fs, "/lower.txt", "/docs/moved and renamed.txt"), FR_OK);
    ASSERT_EQ(f_rename(fs, "/docs/Nested Folder", "/Top Folder"), FR_OK);  // a directory moves up
    ASSERT_EQ(f_mkdir(fs, "/empty dir"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "/empty dir"), FR_OK);
    ASSERT_EQ(f_setlabel(fs, "My Label"), FR_OK);
    ASSERT_EQ(f_syncfs(fs), FR_OK);

    std::string out;
    ASSERT_TRUE(fsck_clean(v.disk, 0, &out)) << out;
    std::string img = work_dir() + "/w.img";
    save(v.disk, img);
    ToolResult dir = run("mdir -/ -b " + mtools_target(img, 0) + " ::/");
    for (const char *p : {"::/Top Folder/report final version.txt", "::/docs/moved and renamed.txt",
                          "::/lower.txt", "::/MiXeD.txt", "::/UPPER.TXT", "::/日本語 ファイル.txt",
                          "::/docs/long name number 29.txt"}) {
        // The old path of the moved file is in the list on purpose: it must be absent, while the
        // other paths must be present.
        bool want = std::string(p) != "::/lower.txt";
        EXPECT_EQ(dir.out.find(p) != std::string::npos, want) << p << "\n" << dir.out;
    }
    EXPECT_EQ(dir.out.find("gone.txt"), std::string::npos);
    EXPECT_EQ(run("mtype " + mtools_target(img, 0) + " '::/Top Folder/report final version.txt'").out, pattern(10000, 7));
    // Contents are compared through mtype, so the cluster chain joining both writes is followed by
    // the tool and not by the engine.
    EXPECT_EQ(run("mtype " + mtools_target(img, 0) + " ::/append.bin").out, pattern(1000, 8) + pattern(3000, 9));
    EXPECT_EQ(run("mtype " + mtools_target(img, 0) + " '::/docs/moved and renamed.txt'").out, "lower");
    // Labels are stored in upper case, so "My Label" comes back as "MY LABEL" from the tool and
    // from f_getlabel.
    EXPECT_NE(run("mlabel -s " + mtools_target(img, 0) + " ::").out.find("MY LABEL"), std::string::npos);
    TCHAR label[40];
    DWORD vsn = 0;
    ASSERT_EQ(f_getlabel(fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "MY LABEL");
    uint32_t used, total;
    ASSERT_TRUE(fsck_counts(out, &used, &total));
    DWORD freec;
    ASSERT_EQ(f_getfree(fs, &freec), FR_OK);
    EXPECT_EQ(freec, total - used);

    // The moved directory's ".." points at the root: its parent is found again.
    ASSERT_EQ(f_chdir(fs, "/Top Folder"), FR_OK);
    TCHAR cwd[300];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/Top Folder");
    std::string data;
    // The path starts in /Top Folder, climbs to the root and goes down into /docs, so it fails if
    // the moved directory still names /docs as its parent.
    EXPECT_EQ(read_file(fs, "../docs/moved and renamed.txt", &data), FR_OK);

    // Removing the label leaves both copies saying so.
    ASSERT_EQ(f_setlabel(fs, ""), FR_OK);
    ASSERT_TRUE(fsck_clean(v.disk, 0, &out)) << out;
    // The serial number is optional; a null pointer leaves it out.
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
}

// Fills the volume to the last cluster and checks that running out of space is a short count, not
// an error. Deleting the file must then make the space usable again.
TEST_P(Writes, FullVolumeGivesShortWrite) {
    REQUIRE_TOOLS();
    int fat = GetParam();
    // For FAT16, 4200 KiB are 8400 sectors. At one sector per cluster that is above the limit of
    // 4085 clusters; at four it would fall to about 2100 and be FAT12 territory.
    Vol v(tool_image(fat, fat == 32 ? 34000 : fat == 16 ? 4200 : 256, fat == 16 ? "-s 1" : ""));
    FATFS *fs = &v.fs;
    ASSERT_EQ(f_mount(fs), FR_OK);
    DWORD freec;
    ASSERT_EQ(f_getfree(fs, &freec), FR_OK);
    // Taken before the file exists. Later the total must match it exactly, so neither a cluster
    // lost nor one handed out twice would pass.
    uint64_t cap = uint64_t(freec) * fs->csize * 512;
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "/fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string chunk = pattern(65536, 11);
    uint64_t total = 0;
    for (;;) {
        UINT bw = 0;
        ASSERT_EQ(f_write(&f, chunk.data(), UINT(chunk.size()), &bw), FR_OK);
        total += bw;
        // If the capacity is an exact multiple of 64 KiB, the last full chunk is followed by one
        // more write that returns 0 bytes.
        if (bw < chunk.size()) break;
        // Also bounds the loop: an engine that keeps accepting data beyond the capacity fails here
        // instead of running on.
        ASSERT_LE(total, cap);
    }
    EXPECT_EQ(total, cap);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_getfree(fs, &freec), FR_OK);
    EXPECT_EQ(freec, 0u);
    // A new directory needs a cluster of its own. The fsck run afterwards shows that the refused
    // call left nothing half made.
    EXPECT_EQ(f_mkdir(fs, "/no room"), FR_DENIED);
    ASSERT_EQ(f_syncfs(fs), FR_OK);
    std::string out;
    EXPECT_TRUE(fsck_clean(v.disk, 0, &out)) << out;
    // Freed space can be used again.
    ASSERT_EQ(f_unlink(fs, "/fill.bin"), FR_OK);
    EXPECT_EQ(write_file(fs, "/after.txt", "ok"), FR_OK);
}

INSTANTIATE_TEST_SUITE_P(Fat, Writes, testing::Values(12, 16, 32));

// --- Engine-only behaviour ------------------------------------------------------------------

class Fresh : public testing::Test {
protected:
    // Declared before fs, which takes its address. 8192 sectors are 4 MiB.
    Vol v{8192};
    FATFS *fs = &v.fs;
    // Gives each test a newly formatted, mounted volume. FM_SFD puts it at sector 0, which is why
    // the fsck calls in these tests pass offset 0. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        BYTE work[512];
        ASSERT_EQ(f_mkfs(fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(fs), FR_OK);
    }
    // Returns the names in the order the directory yields them. An empty name marks the end.
    std::vector<std::string> list(const char *dir) {
        std::vector<std::string> out;
        FF_DIR d;
        EXPECT_EQ(f_opendir(fs, &d, dir), FR_OK);
        FILINFO fi;
        while (f_readdir(&d, &fi) == FR_OK && fi.fname[0]) out.push_back(fi.fname);
        EXPECT_EQ(f_closedir(&d), FR_OK);
        return out;
    }
};

// Names match without regard to case, so looking up the new name finds the file being renamed.
// That must not count as an existing target, and the file must survive with the new spelling and
// its data.
TEST_F(Fresh, RenameOntoItselfKeepsTheFile) {
    struct Case { const char *from, *to; };
    for (Case c : {Case{"Readme.txt", "README.TXT"}, Case{"README.TXT", "readme.txt"},
                   Case{"readme.txt", "readme.txt"}, Case{"Some Long Name.txt", "some long NAME.txt"},
                   Case{"x.txt", "X.TXT"}}) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        ASSERT_EQ(write_file(fs, std::string("/") + c.from, "payload"), FR_OK);
        ASSERT_EQ(f_rename(fs, c.from, c.to), FR_OK);
        // Exactly one entry may remain: a leftover of the old spelling or a lost file both fail
        // here.
        EXPECT_EQ(list("/"), std::vector<std::string>{c.to});
        std::string data;
        ASSERT_EQ(read_file(fs, c.to, &data), FR_OK);
        EXPECT_EQ(data, "payload");
        // Clears the root for the next case, since the cases use names that differ only in case.
        ASSERT_EQ(f_unlink(fs, c.to), FR_OK);
    }
    // Without the tools just this last check is dropped; the rest of the test still counts.
    if (tools_present()) {
        std::string out;
        EXPECT_TRUE(fsck_clean(v.disk, 0, &out)) << out;
    }
}

TEST_F(Fresh, PathErrors) {
    ASSERT_EQ(f_mkdir(fs, "/d"), FR_OK);
    ASSERT_EQ(write_file(fs, "/d/f.txt", "x"), FR_OK);
    ASSERT_EQ(write_file(fs, "/other", "y"), FR_OK);
    FIL f;
    FILINFO fi;
    struct Case { FRESULT want; FRESULT got; const char *what; };
    // The calls run while the array is being initialized, from top to bottom. The opens are all
    // expected to fail, so f has been through them and holds no open file when the final f_close
    // gets it; an open that wrongly succeeded would show there too.
    Case cases[] = {
        {FR_NO_FILE, f_open(fs, &f, "/missing", FA_READ), "open missing"},
        {FR_NO_PATH, f_open(fs, &f, "/nodir/x", FA_READ), "missing directory"},
        {FR_NO_PATH, f_open(fs, &f, "/other/x", FA_READ), "file used as directory"},
        {FR_NO_FILE, f_open(fs, &f, "/d", FA_READ), "directory opened as file"},
        {FR_EXIST, f_open(fs, &f, "/other", FA_WRITE | FA_CREATE_NEW), "create new over existing"},
        {FR_EXIST, f_mkdir(fs, "/d"), "mkdir existing"},
        {FR_DENIED, f_unlink(fs, "/d"), "unlink non-empty directory"},
        {FR_EXIST, f_rename(fs, "/other", "/d/f.txt"), "rename onto another file"},
        {FR_INVALID_NAME, f_rename(fs, "/d", "/d/inside"), "directory into itself"},
        {FR_INVALID_NAME, f_open(fs, &f, "/bad*name", FA_WRITE | FA_CREATE_ALWAYS), "wildcard"},
        {FR_INVALID_NAME, f_open(fs, &f, "/bad\xff", FA_WRITE | FA_CREATE_ALWAYS), "invalid UTF-8"},
        {FR_INVALID_NAME, f_open(fs, &f, ("/" + std::string(256, 'a')).c_str(), FA_WRITE | FA_CREATE_ALWAYS), "too long"},
        {FR_INVALID_NAME, f_stat(fs, "/", &fi), "stat of the root"},
        {FR_INVALID_NAME, f_setlabel(fs, "TOO LONG LABEL"), "label too long"},
        {FR_INVALID_NAME, f_setlabel(fs, "a.b"), "label with a dot"},
        {FR_INVALID_OBJECT, f_close(&f), "close of a file never opened"},
    };
    // EXPECT lets the loop go on, so one run reports each wrong code with its description.
    for (auto &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // 255 characters is the longest name allowed; the 256 tried above is the first length refused.
    EXPECT_EQ(write_file(fs, "/" + std::string(255, 'a'), "longest"), FR_OK);
}

TEST_F(Fresh, WriteProtectionIsReported) {
    ASSERT_EQ(write_file(fs, "/f", "x"), FR_OK);
    // Switched on after /f exists, so that there is something to unlink and to read.
    v.disk.write_protect = true;
    FIL f;
    EXPECT_EQ(f_open(fs, &f, "/g", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs, "/d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(fs, "/f"), FR_WRITE_PROTECTED);
    std::string data;
    // Reading, including the close, has to work without a single write to the disk.
    EXPECT_EQ(read_file(fs, "/f", &data), FR_OK);
}

TEST_F(Fresh, DirectoriesAndCurrentDirectory) {
    ASSERT_EQ(f_mkdir(fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/a/Long Directory Name"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/a/Long Directory Name/c"), FR_OK);
    ASSERT_EQ(f_chdir(fs, "a/Long Directory Name"), FR_OK);
    TCHAR cwd[64];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a/Long Directory Name");
    // The path has 22 characters and a terminator, so 10 bytes are too few and the call must fail
    // rather than cut the text.
    EXPECT_EQ(f_getcwd(fs, cwd, 10), FR_NOT_ENOUGH_CORE);
    ASSERT_EQ(write_file(fs, "c/rel.txt", "relative"), FR_OK);
    std::string data;
    // Reads through an absolute path in a different case, which proves that the relative write
    // landed in the same directory.
    ASSERT_EQ(read_file(fs, "/a/long directory name/C/REL.TXT", &data), FR_OK);
    EXPECT_EQ(data, "relative");
    EXPECT_EQ(f_unlink(fs, "/a/Long Directory Name"), FR_DENIED);  // not empty, and current
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/a");
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof cwd), FR_OK);
    EXPECT_STREQ(cwd, "/");
    // The comparison is exact, so the "." and ".." entries stored in /a must not be listed.
    EXPECT_EQ(list("/a"), std::vector<std::string>{"Long Directory Name"});
    // Enough entries to grow a directory past its first cluster.
    for (int i = 0; i < 100; i++) ASSERT_EQ(write_file(fs, "/a/file with a long name " + std::to_string(i), ""), FR_OK);
    // 100 files plus the subdirectory made earlier.
    EXPECT_EQ(list("/a").size(), 101u);
    FILINFO fi;
    // Packed FAT date: 0x5021 holds year 40 from 1980, month 1, day 1, so 2020-01-01. It differs
    // from the fixed clock, which shows that f_utime really changed the entry.
    fi.fdate = 0x5021;
    fi.ftime = 0x0000;
    ASSERT_EQ(f_utime(fs, "/a/file with a long name 7", &fi), FR_OK);
    FILINFO st;
    ASSERT_EQ(f_stat(fs, "/a/file with a long name 7", &st), FR_OK);
    EXPECT_EQ(st.fdate, 0x5021);
    ASSERT_EQ(f_stat(fs, "/a", &st), FR_OK);
    EXPECT_EQ(st.fdate, 0x4921);  // the fixed clock
    if (tools_present()) {
        std::string out;
        EXPECT_TRUE(fsck_clean(v.disk, 0, &out)) << out;
    }
}

// Checks fast seeking through a link map on a fragmented file, then overwriting, extending and
// truncating on the other one.
TEST_F(Fresh, SeekReadWriteAndFastSeek) {
    // Two files written in turns are fragmented, so the link map has several runs.
    FIL a, b;
    ASSERT_EQ(f_open(fs, &a, "/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(fs, &b, "/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string da = pattern(20000, 1), db = pattern(20000, 2);
    // Twenty rounds of 1000 bytes to each file, so both grow at the same time and compete for the
    // next free cluster.
    for (size_t o = 0; o < da.size(); o += 1000) {
        UINT bw;
        ASSERT_EQ(f_write(&a, da.data() + o, 1000, &bw), FR_OK);
        ASSERT_EQ(f_write(&b, db.data() + o, 1000, &bw), FR_OK);
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);

    ASSERT_EQ(f_open(fs, &a, "/a.bin", FA_READ), FR_OK);
    // The first item tells f_lseek how many items the table has. Two are too few, so the call
    // fails but leaves the required count in the same item.
    DWORD probe[2] = {2, 0};
    a.cltbl = probe;
    ASSERT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD need = probe[0];
    // A file in one piece needs 4 items: the size, one length and start pair, and the end mark.
    // More than 4 therefore proves the file is fragmented.
    EXPECT_GT(need, 4u);
    std::vector<DWORD> tbl(need);
    // The capacity has to be put in before the second call, as the vector starts zeroed. tbl must
    // also outlive the use of a, which keeps a pointer to it.
    tbl[0] = need;
    a.cltbl = tbl.data();
    ASSERT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_OK);
    // Covers the last byte, a jump back to the start, positions on and off sector boundaries, and
    // one past the end. The file is open for reading only, so 30000 is clamped to its size.
    for (FSIZE_t pos : {FSIZE_t(19999), FSIZE_t(0), FSIZE_t(4095), FSIZE_t(512), FSIZE_t(12345), FSIZE_t(30000)}) {
        ASSERT_EQ(f_lseek(&a, pos), FR_OK);
        char buf[700];
        UINT br = 0;
        ASSERT_EQ(f_read(&a, buf, sizeof buf, &br), FR_OK);
        // At 19999 one byte is left; for 30000 p becomes 20000 and 0 bytes are expected; at 12345
        // the full 700 are.
        size_t p = std::min<size_t>(pos, da.size());
        size_t want = std::min<size_t>(sizeof buf, da.size() - p);
        ASSERT_EQ(br, want) << pos;
        EXPECT_EQ(std::string(buf, br), da.substr(p, br)) << pos;
    }
    ASSERT_EQ(f_close(&a), FR_OK);

    // Overwrite in the middle, then extend by seeking past the end.
    ASSERT_EQ(f_open(fs, &b, "/b.bin", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&b, 700), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&b, "MIDDLE", 6, &bw), FR_OK);
    // With write access a seek past the end enlarges the file. The bytes between 20000 and 25000
    // have no defined contents, and the truncation below removes them before the comparison.
    ASSERT_EQ(f_lseek(&b, 25000), FR_OK);
    EXPECT_EQ(f_size(&b), 25000u);
    ASSERT_EQ(f_write(&b, "END", 3, &bw), FR_OK);
    ASSERT_EQ(f_lseek(&b, 10000), FR_OK);
    // Cuts at the current position, so the seek to 10000 determines the new size.
    ASSERT_EQ(f_truncate(&b), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
    std::string data;
    ASSERT_EQ(read_file(fs, "/b.bin", &data), FR_OK);
    std::string want = db.substr(0, 10000);
    want.replace(700, 6, "MIDDLE");
    EXPECT_EQ(data, want);
    if (tools_present()) {
        std::string out;
        EXPECT_TRUE(fsck_clean(v.disk, 0, &out)) << out;
    }
}

// A host may change a sector behind the engine's back. If the same bytes are also copied into the
// engine's sector window, the next f_stat must use them without a remount.
TEST_F(Fresh, WindowRefreshedByHostWriteIsSeen) {
    ASSERT_EQ(write_file(fs, "/host.txt", "0123456789"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "/host.txt", &fi), FR_OK);  // leaves the root sector in the window
    // The sector held in the window, which the lookup left at the directory sector with the entry.
    LBA_t s = fs->winsect;
    ASSERT_GE(s, fs->fatbase);
    // The host shortens the file: it writes the sector and the glue copies it into the window.
    std::vector<uint8_t> sec(v.disk.img.begin() + s * 512, v.disk.img.begin() + s * 512 + 512);
    bool patched = false;
    // Directory entries are 32 bytes; a short name fills the first 11, padded with blanks and
    // without the dot.
    for (int i = 0; i < 512; i += 32) {
        if (std::memcmp(&sec[i], "HOST    TXT", 11) == 0) {
            // Lowest byte of the little-endian size at offset 28. The old size of 10 fits in this
            // byte, so setting it to 4 is enough.
            sec[i + 28] = 4;
            patched = true;
        }
    }
    // Guards the rest of the test: if the entry was not in this sector, nothing would have been
    // shortened.
    ASSERT_TRUE(patched);
    std::memcpy(v.disk.img.data() + s * 512, sec.data(), 512);
    // Without this copy the window would still hold the old sector, and f_stat could answer 10.
    std::memcpy(fs->win, sec.data(), 512);
    ASSERT_EQ(f_stat(fs, "/host.txt", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, 4u);
}

TEST_F(Fresh, UnpairedSurrogateReadsAsReplacement) {
    ASSERT_EQ(write_file(fs, "/abc-long-name.txt", "x"), FR_OK);
    // Replace the 'b' (second unit of the entry holding the first 13) with a lone high surrogate.
    uint8_t *e = v.disk.img.data() + fs->dirbase * 512 + 32;
    // The name has 17 characters, so it takes two long-name entries, stored last part first. The
    // one at offset 32 is therefore number 1 with characters 1 to 13, and its second UTF-16 unit
    // is at bytes 3 and 4.
    ASSERT_EQ(e[11], 0x0F);
    ASSERT_EQ(e[0], 0x01);
    ASSERT_EQ(e[3], 'b');
    // Little-endian 0xD800, a high surrogate, followed by 'c' instead of a low one. The checksum
    // in the entry covers just the short name, so the long name still counts as valid.
    e[3] = 0x00;
    e[4] = 0xD8;
    // Mounting again makes the engine read the patched medium instead of what it had loaded.
    ASSERT_EQ(f_mount(fs), FR_OK);
    // EF BF BD is U+FFFD in UTF-8. The literal is split because the 'c' after it would otherwise
    // be read as part of the hex escape.
    EXPECT_EQ(list("/"), std::vector<std::string>{"a\xEF\xBF\xBD" "c-long-name.txt"});
}

// Counts the sector writes of common operations on a FAT16 and a FAT32 volume. The counters are
// reset before each operation, so each limit applies to that operation alone.
TEST(Wear, OperationsTouchFewSectors) {
    struct Case { const char *name; BYTE opt; uint32_t sectors; };
    for (Case c : {Case{"fat16", FM_FAT | FM_SFD, 16384}, Case{"fat32", FM_FAT32 | FM_SFD, 140000}}) {
        SCOPED_TRACE(c.name);
        Vol v(c.sectors);
        FATFS *fs = &v.fs;
        BYTE work[512];
        ASSERT_EQ(f_mkfs(fs, c.opt, 0, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(fs), FR_OK);
        ASSERT_EQ(write_file(fs, "/warmup.txt", "w"), FR_OK);  // FAT32: FSInfo is declared stale once
        ASSERT_EQ(f_unlink(fs, "/warmup.txt"), FR_OK);

        v.disk.reset_counts();
        ASSERT_EQ(write_file(fs, "/new.txt", ""), FR_OK);
        // An empty file gets no cluster, so the directory sector with its entry is the single one
        // to change.
        EXPECT_EQ(v.disk.writes, 1u) << "create";

        v.disk.reset_counts();
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "/new.txt", FA_WRITE | FA_OPEN_APPEND), FR_OK);
        std::string d = pattern(4096, 5);
        for (int i = 0; i < 8; i++) {
            UINT bw;
            ASSERT_EQ(f_write(&f, d.data() + i * 512, 512, &bw), FR_OK);
        }
        ASSERT_EQ(f_close(&f), FR_OK);
        // Rounds up: with one sector per cluster 4607 / 512 gives 8 clusters, with four sectors
        // 6143 / 2048 gives 2.
        DWORD clusters = (4096 + fs->csize * 512 - 1) / (fs->csize * 512);
        // 8 data sectors, the FAT sector(s) of the new clusters, the entry.
        EXPECT_LE(v.disk.writes, 8u + 1u + (clusters > 128 ? 2u : 1u)) << "append";
        // At most 8 clusters are needed, so the upper limit is 10 as well and the two checks meet:
        // 8 data sectors, one FAT sector and one directory sector.
        EXPECT_GE(v.disk.writes, 10u) << "append";

        v.disk.reset_counts();
        ASSERT_EQ(f_rename(fs, "/new.txt", "/renamed.txt"), FR_OK);
        // The old and the new entry lie in the same directory sector, and both changes must go out
        // in one write.
        EXPECT_EQ(v.disk.writes, 1u) << "rename";

        v.disk.reset_counts();
        ASSERT_EQ(f_unlink(fs, "/renamed.txt"), FR_OK);
        // One write for the entry and one for the FAT sector that frees the clusters.
        EXPECT_EQ(v.disk.writes, 2u) << "unlink";
        // Covers the time since the last reset, so the unlink alone.
        EXPECT_EQ(v.disk.redundant, 0u);
    }
}

// --- Damaged and crafted media ---------------------------------------------------------------

struct Patch { const char *name; std::function<void(std::vector<uint8_t> &, const FATFS &)> apply; };

// Offsets of interesting structures in the small reference image used below.
struct Ref {
    // 4096 sectors, the size and options for which the formatting test expects FAT12. Tests copy
    // v.disk and damage the copy, so the reference stays intact.
    Vol v{4096};
    // EXPECT is used because ASSERT cannot return from a constructor. The mount is needed for more
    // than the files: it fills in fatbase, dirbase and database, which the tests use to find the
    // bytes to damage.
    Ref() {
        BYTE work[512];
        EXPECT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(f_mount(&v.fs), FR_OK);
        EXPECT_EQ(f_mkdir(&v.fs, "/dir"), FR_OK);
        EXPECT_EQ(write_file(&v.fs, "/dir/A long file name.txt", pattern(5000, 1)), FR_OK);
        EXPECT_EQ(write_file(&v.fs, "/FILE.TXT", pattern(3000, 2)), FR_OK);
    }
};

// Byte offset of the short entry named sfn in the root directory.
size_t root_entry(const std::vector<uint8_t> &img, const FATFS &fs, const char *sfn) {
    // Scans the fixed root area between the directory and the data sectors, so it suits FAT12 and
    // FAT16 but not FAT32, whose root lies among the data clusters. sfn must be 11 characters,
    // blank padded. 0 can mean "not found" because that offset belongs to the boot sector.
    for (size_t o = size_t(fs.dirbase) * 512; o < size_t(fs.database) * 512; o += 32) {
        if (std::memcmp(&img[o], sfn, 11) == 0) return o;
    }
    return 0;
}

// The first group breaks the boot sector, and the volume must not mount. The second leaves the
// boot sector alone and breaks an entry or the FAT, so the volume mounts but reading the file must
// fail instead of looping or returning wrong data.
TEST(Hostile, CraftedVolumesGiveErrors) {
    Ref ref;
    const FATFS &rf = ref.v.fs;
    std::vector<Patch> patches = {
        {"sector size", [](auto &img, auto &) { img[11] = 0; img[12] = 4; }},
        {"cluster size not a power of two", [](auto &img, auto &) { img[13] = 3; }},
        {"no reserved sectors", [](auto &img, auto &) { img[14] = img[15] = 0; }},
        {"no FATs", [](auto &img, auto &) { img[16] = 0; }},
        {"FAT too small", [](auto &img, auto &) { img[22] = 1; img[23] = 0; }},
        {"volume smaller than its tables", [](auto &img, auto &) { img[19] = 10; img[20] = 0; }},
        {"signature", [](auto &img, auto &) { img[510] = 0; }},
        {"odd root entry count", [](auto &img, auto &) { img[17] = 7; }},
        {"volume beyond the medium", [](auto &img, auto &) {
             // A 16-bit sector count of zero makes the 32-bit one at offset 32 apply. Its bytes
             // are 0x000186A0, far more than the 4096 sectors of the medium.
             img[19] = img[20] = 0;
             img[32] = 0xA0; img[33] = 0x86; img[34] = 0x01; img[35] = 0;  // 100000 sectors
         }},
    };
    for (auto &p : patches) {
        SCOPED_TRACE(p.name);
        // Each patch gets its own copy, so the damage does not add up.
        Vol v(RamDisk(ref.v.disk));
        p.apply(v.disk.img, rf);
        EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
        FILINFO fi;
        // The volume is not mounted, so f_stat has to meet the bad boot sector itself and give the
        // same error.
        EXPECT_EQ(f_stat(&v.fs, "/FILE.TXT", &fi), FR_NO_FILESYSTEM);
    }

    struct Damage { const char *name; std::function<void(std::vector<uint8_t> &)> apply; const char *path; };
    size_t fe = root_entry(ref.v.disk.img, rf, "FILE    TXT");
    ASSERT_NE(fe, 0u);
    // On FAT12 the low 16 bits at offset 26 are the whole start cluster.
    DWORD fcl = ref.v.disk.img[fe + 26] | (ref.v.disk.img[fe + 27] << 8);
    // Byte offset of the first FAT, the base for the link patches below.
    size_t fat = size_t(rf.fatbase) * 512;
    std::vector<Damage> damages = {
        {"size beyond the volume", [&](auto &img) { img[fe + 31] = 0x7F; }, "/FILE.TXT"},
        {"start cluster outside", [&](auto &img) { img[fe + 26] = 0xFF; img[fe + 27] = 0xFF; }, "/FILE.TXT"},
        {"size without a cluster", [&](auto &img) { img[fe + 26] = img[fe + 27] = 0; }, "/FILE.TXT"},
        {"chain loops", [&](auto &img) {
             // FAT12: make the file's second cluster point back to the first.
             DWORD c = fcl + 1, v = fcl;
             // FAT12 links are 12 bits, so cluster c starts at byte c + c / 2. Cluster 4 uses byte
             // 6 and the low half of byte 7; cluster 5 uses the high half of byte 7 and byte 8.
             // The masks keep the neighbour's half byte.
             size_t o = fat + c + c / 2;
             if (c & 1) { img[o] = uint8_t((img[o] & 0x0F) | ((v & 0x0F) << 4)); img[o + 1] = uint8_t(v >> 4); }
             else { img[o] = uint8_t(v); img[o + 1] = uint8_t((img[o + 1] & 0xF0) | ((v >> 8) & 0x0F)); }
             // The size 3000 is 0x0BB8; replacing its second byte gives 0x40B8, or 16568.
             img[fe + 29] = 0x40;  // and claim 16 KiB so the loop would be read
         }, "/FILE.TXT"},
        {"chain ends early", [&](auto &img) {
             // Turns the second cluster's link into 0xFFF, the end mark. This is an error only
             // while two clusters hold less than the file's 3000 bytes, so a larger cluster size
             // would defeat the case.
             DWORD c = fcl + 1;
             size_t o = fat + c + c / 2;
             if (c & 1) { img[o] |= 0xF0; img[o + 1] = 0xFF; } else { img[o] = 0xFF; img[o + 1] |= 0x0F; }
         }, "/FILE.TXT"},
        {"chain leaves the volume", [&](auto &img) {
             // 0xFF0 is below the end marks, which start at 0xFF8, so it is read as a link to
             // cluster 4080 rather than as the end of the file.
             DWORD c = fcl, v = 0xFF0;
             size_t o = fat + c + c / 2;
             if (c & 1) { img[o] = uint8_t((img[o] & 0x0F) | ((v & 0x0F) << 4)); img[o + 1] = uint8_t(v >> 4); }
             else { img[o] = uint8_t(v); img[o + 1] = uint8_t((img[o + 1] & 0xF0) | ((v >> 8) & 0x0F)); }
         }, "/FILE.TXT"},
    };
    for (auto &dmg : damages) {
        SCOPED_TRACE(dmg.name);
        Vol v(RamDisk(ref.v.disk));
        dmg.apply(v.disk.img);
        // The boot sector is untouched, so the mount must work and the damage may show up only
        // when the file is read.
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        std::string data;
        // The exact code is left open; what matters is that the read does not succeed.
        EXPECT_NE(read_file(&v.fs, dmg.path, &data), FR_OK);
    }
}

TEST(Hostile, TruncatedLongNameFallsBackToShortName) {
    Ref ref;
    Vol v(RamDisk(ref.v.disk));
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    // Find /dir's cluster, then delete the last (first stored) long-name entry of the file in it.
    FILINFO fi;
    ASSERT_EQ(f_stat(&v.fs, "/dir/A long file name.txt", &fi), FR_OK);
    // The generated short alias, noted while the long name is still intact, because the test later
    // expects exactly this name.
    std::string sfn = fi.altname;
    size_t de = root_entry(v.disk.img, v.fs, "DIR        ");
    DWORD cl = v.disk.img[de + 26] | (v.disk.img[de + 27] << 8);
    // Data clusters are numbered from 2, so cluster 2 sits right at database; with 4 sectors per
    // cluster, cluster 5 would start 12 sectors further on.
    size_t base = (size_t(v.fs.database) + (cl - 2) * v.fs.csize) * 512;
    size_t o = base + 64;  // after "." and ".."
    // Attribute 0x0F marks a long-name entry, and bit 0x40 in the first byte marks the last part
    // of the name, which is stored first. Both confirm that the right entry is about to be
    // deleted.
    ASSERT_EQ(v.disk.img[o + 11], 0x0F);
    ASSERT_TRUE(v.disk.img[o] & 0x40);
    // 0xE5 marks the entry as deleted. The remaining part of the name no longer has a beginning,
    // so it must be ignored and not shown as a shortened name.
    v.disk.img[o] = 0xE5;
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    FF_DIR d;
    ASSERT_EQ(f_opendir(&v.fs, &d, "/dir"), FR_OK);
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_EQ(std::string(fi.fname), sfn);
    // The long name is gone for lookups too, while the short one still leads to the complete
    // contents.
    EXPECT_EQ(f_stat(&v.fs, "/dir/A long file name.txt", &fi), FR_NO_FILE);
    std::string data;
    EXPECT_EQ(read_file(&v.fs, ("/dir/" + sfn).c_str(), &data), FR_OK);
    EXPECT_EQ(data, pattern(5000, 1));
}

TEST(Hostile, DiskErrorsAreReported) {
    Ref ref;
    Vol v(RamDisk(ref.v.disk));
    // The FAT and the fixed root directory lie before this sector. Mounting and finding the file
    // therefore work, and the first read of file data fails.
    v.disk.fail_read_from = long(ref.v.fs.database);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    std::string data;
    EXPECT_EQ(read_file(&v.fs, "/FILE.TXT", &data), FR_DISK_ERR);
    // Now sector 0 fails as well. The mount must report the disk error and not mistake it for a
    // medium without a volume, as in the blank case below.
    v.disk.fail_read_from = 0;
    EXPECT_EQ(f_mount(&v.fs), FR_DISK_ERR);
    Vol blank(4096);
    EXPECT_EQ(f_mount(&blank.fs), FR_NO_FILESYSTEM);
    EXPECT_EQ(f_mount(nullptr), FR_NOT_ENABLED);
}

}  // namespace
