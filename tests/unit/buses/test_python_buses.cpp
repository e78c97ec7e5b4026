// Python programs on bus objects the board does not offer to Python: an SPI bus built over the
// simulated controller is handed to the program as a global, so the SPI methods and sdcardio
// (card, chip select on a board pin, a FAT volume mounted at /sd) run as a user's code would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <unistd.h>
#include <string>

#include <host/bus_models.h>
#include <host/spi_sim.h>
#include <zephyr/device.h>

#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/sdcardio/SDCard.h"
#include "tests/unit/buses/bus_test_env.h"

namespace {

// Exercises the SPI and SD card bindings from two sides: program text executed by the interpreter
// in run_python, and direct common_hal calls from the test bodies. The fixture builds one bus
// object over the simulated controller before each test, and run_python puts a pointer to it in
// the program's globals, so a program and the test around it act on the same bus and the same
// lock. A card reaches a program the same way, but the test must construct it and set g_card
// before calling run_python.
busio_spi_obj_t g_spi;

// While this is null, a program has no name `card` at all.
ko_obj_t g_card = KO_OBJ_NULL;

// Runs `code` with `spi` bound to the bus (and `card` to g_card when set); returns str(result) or
// the exception it raised.
std::string run_python(const std::string &code) {
    std::string out;
    // Execution and conversion of the result both happen inside bustest::raised, so a raise from
    // either ends up in err.
    std::string err = bustest::raised([&] {
        ko_obj_t globals = ko_obj_new_dict(4);
        ko_obj_dict_store(globals, KO_OBJ_NEW_QSTR(KO_QSTR___name__), KO_OBJ_NEW_QSTR(KO_QSTR___main__));
        ko_obj_dict_store(globals, KO_OBJ_NEW_QSTR(KO_QSTR_spi), KO_OBJ_FROM_PTR(&g_spi));
        if (g_card != KO_OBJ_NULL) {
            ko_obj_dict_store(globals, ko_obj_new_str("card", 4), g_card);
        }
        // These are the arguments of exec(code, globals). Passing our own dict is what lets
        // `result` be read back from it afterwards.
        ko_obj_t args[2] = {ko_obj_new_str(code.data(), code.size()), globals};
        ko_call_function_n_kw(KO_OBJ_FROM_PTR(&ko_builtin_exec_obj), 2, 0, args);
        ko_obj_t result = ko_obj_dict_get(globals, ko_obj_new_str("result", 6));
        // str() accepts a result of whatever type. A list shows its elements by repr, which is why
        // the expected texts contain quotes and b'' prefixes.
        size_t len;
        const char *s = ko_obj_str_get_data(ko_obj_str_make_new(&ko_type_str, 1, 0, &result), &len);
        out.assign(s, len);
    });
    return err.empty() ? out : err;
}

class PythonSpi : public ::testing::Test {
  protected:
    void SetUp() override {
        host_spi_reset(spi);
        host_sdcard_detach();
        common_hal_busio_spi_construct_from_device(&g_spi, spi);
    }
    void TearDown() override {
        // g_card outlives the fixture, so without this a later test's program would be handed this
        // test's card.
        g_card = KO_OBJ_NULL;
        host_sdcard_detach();
        bus_lock_deinit(&g_spi.lock);
    }
    const struct device *spi = DEVICE_DT_GET(DT_NODELABEL(flexcomm1_lpspi1));
};

// The first two calls pass no lock check, and the second has bad settings too, which shows that
// the lock is checked before the values. The 16-bit array goes out as its little-endian bytes 41
// 42 43 44, "ABCD". With out_start=-2 the ten-byte source gives "89", and in_start=2 puts it in
// the last two bytes of b, leaving "AB89". A write_value of 0x1FF is sent as its low byte, 0xFF.
TEST_F(PythonSpi, MethodsCheckTheLockSlicesAndSettings) {
    // With no peer on the bus the controller's MISO follows its MOSI.
    EXPECT_EQ(run_python(R"(
from array import array
r = []
def attempt(f):
    try:
        return f()
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)
r.append(attempt(lambda: spi.write(b"x")))
r.append(attempt(lambda: spi.configure(baudrate=5, polarity=7)))
r.append(spi.try_lock())
r.append(spi.frequency)
spi.configure(baudrate=1000000)
r.append(spi.frequency)
b = bytearray(4)
spi.write_readinto(b"abcd", b)
r.append(bytes(b))
spi.write_readinto(array("H", [0x4241, 0x4443]), b)
r.append(bytes(b))
spi.write_readinto(b"0123456789", b, out_start=-2, in_start=2)
r.append(bytes(b))
spi.readinto(b, write_value=0x1FF)
r.append(bytes(b))
r.append(attempt(lambda: spi.write_readinto(bytearray(4), bytearray(5))))
spi.write_readinto(b"", bytearray(0))
r.append(attempt(lambda: spi.configure(polarity=2)))
r.append(attempt(lambda: spi.configure(bits=16)))
spi.write(b"hello", start=1, end=-1)
spi.unlock()
result = r
)"),
              "['RuntimeError: Function requires lock', 'RuntimeError: Function requires lock', True, 100000, 1000000, "
              "b'abcd', b'ABCD', b'AB89', b'\\xff\\xff\\xff\\xff', "
              "'ValueError: buffer slices must be of equal length', 'ValueError: polarity must be 0-1', "
              "'ValueError: bits must be 8-9']");
    // The successful transfers add up to 17 bytes (4+4+2+4+3), so 64 is enough. The last three
    // come from b"hello" with start=1 and end=-1, and checking n first keeps n - 3 from wrapping
    // around.
    uint8_t mosi[64];
    size_t n = host_spi_take_mosi(spi, mosi, sizeof mosi);
    ASSERT_GE(n, 3u);
    EXPECT_EQ(std::string((const char *)mosi + n - 3, 3), "ell");
}

// Zephyr SPI drivers commonly recognise an already applied configuration by its address, so
// changed settings must arrive in a different spi_config. Here 1 MHz sits in one slot, 2 MHz moves
// to the other, and 1 MHz with polarity and phase 1 moves back to the first.
TEST_F(PythonSpi, ConfigurationSlotsFlipOnlyOnChange) {
    ASSERT_TRUE(common_hal_busio_spi_try_lock(&g_spi));
    common_hal_busio_spi_configure(&g_spi, 1000000, 0, 0, 8);
    uint8_t slot = g_spi.active_config;
    common_hal_busio_spi_configure(&g_spi, 1000000, 0, 0, 8);
    EXPECT_EQ(g_spi.active_config, slot) << "the same settings keep the slot";
    common_hal_busio_spi_configure(&g_spi, 2000000, 0, 0, 8);
    EXPECT_NE(g_spi.active_config, slot);
    common_hal_busio_spi_configure(&g_spi, 1000000, 1, 1, 8);
    EXPECT_EQ(g_spi.active_config, slot);
    // Zephyr's operation word: 8 bits per word shifted left by 5 is 0x100, clock polarity adds 0x2
    // and clock phase 0x4.
    EXPECT_EQ(g_spi.config[slot].operation, 0x106);
    uint8_t b = 0;
    ASSERT_TRUE(common_hal_busio_spi_write(&g_spi, &b, 1));
    struct spi_config seen;
    // Compares addresses, because the driver must be given the slot itself and not a temporary
    // with the same contents.
    EXPECT_EQ(host_spi_last_config(spi, &seen), &g_spi.config[slot]);
    EXPECT_EQ(seen.frequency, 1000000u);
    EXPECT_FALSE(common_hal_busio_spi_wait_for_lock_for(&g_spi, &g_spi, 0)) << "a zero wait does not try";
    host_spi_inject_error(spi, -EIO, 1);
    EXPECT_FALSE(common_hal_busio_spi_write(&g_spi, &b, 1));
    common_hal_busio_spi_unlock(&g_spi);
}

TEST_F(PythonSpi, APendingInterruptAbandonsATransferThatStillCompletesFirst) {
    ASSERT_TRUE(common_hal_busio_spi_try_lock(&g_spi));
    // With completion held, the read below stays in flight until the helper thread calls
    // host_spi_complete.
    host_spi_hold_completion(spi, true);
    std::thread outside([this] {
        // Waits for the main thread's read to start, so that the interrupt arrives in the middle
        // of the transfer and not before it.
        while (!host_spi_transfer_in_flight(spi)) {
            std::this_thread::yield();
        }
        ko_sched_keyboard_interrupt();
        // Gives the reader time to return early if it were going to. It must not, since the driver
        // may still write to buf on its stack.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(host_spi_transfer_in_flight(spi)) << "the caller waits for the driver";
        host_spi_complete(spi);
    });
    uint8_t buf[16];
    EXPECT_FALSE(common_hal_busio_spi_read(&g_spi, buf, sizeof buf, 0xFF)) << "abandoned: failure";
    outside.join();
    EXPECT_FALSE(host_spi_transfer_in_flight(spi));
    // Drops the interrupt raised by the helper thread, so it is not still pending during the
    // second read.
    KO_STATE_THREAD(ko_pending_exception) = KO_OBJ_NULL;
    host_spi_hold_completion(spi, false);
    EXPECT_TRUE(common_hal_busio_spi_read(&g_spi, buf, sizeof buf, 0xFF));
    common_hal_busio_spi_unlock(&g_spi);
}

TEST_F(PythonSpi, AProgramMountsAnSdCardAndWritesFiles) {
    // The process id keeps test processes that run at the same time from sharing an image.
    std::string image = std::filesystem::temp_directory_path() / ("velmora-python-sd-" + std::to_string(getpid()) + ".img");
    std::filesystem::remove(image);
    std::ofstream(image).close();
    // 4096 sectors of 512 bytes, 2 MiB, which is the 4096 that card.count() reports.
    std::filesystem::resize_file(image, 4096 * 512);
    host_sdcard_options o = {2, true, 0, 26, 2};  // chip select on D10 (P0_26)
    ASSERT_EQ(host_sdcard_attach(spi, image.c_str(), &o), 0);
    // The card as a program that mounts it at start-up gets it: over the bus, its chip select a
    // DigitalInOut the driver makes of the pin; usable while no program runs.
    EXPECT_EQ(bustest::raised([] {
                  ko_obj_t board = ko_import_name(KO_QSTR_board, ko_const_none, KO_OBJ_NEW_SMALL_INT(0));
                  // Static, as a card kept across runs would be (its chip select then comes from the port heap).
                  static sdcardio_sdcard_obj_t storage;
                  sdcardio_sdcard_obj_t *card = &storage;
                  memset(card, 0, sizeof *card);
                  // Construction can fail in two ways: it returns a reason, or it raises, which
                  // bustest::raised turns into text. The ASSERT leaves only the lambda, so on
                  // failure g_card stays null.
                  const char *why =
                      sdcardio_sdcard_construct(card, &g_spi, ko_load_attr(board, KO_QSTR_D10), 4000000, true);
                  ASSERT_EQ(why, nullptr) << why;
                  g_card = KO_OBJ_FROM_PTR(card);
              }),
              "");
    // The text line is 20 characters, so 50 of them read back as 1000. The volume is unmounted
    // before block 0 is read directly, and that block ends in 55aa, the boot sector signature. The
    // 1000-byte buffer is refused because it is not a whole number of blocks.
    EXPECT_EQ(run_python(R"(
import os, storage
r = [card.count()]
try:
    card.readblocks(0, bytearray(1000))
except ValueError as e:
    r.append(str(e))
storage.VfsFat.mkfs(card)
vfs = storage.VfsFat(card)
storage.mount(vfs, "/")  # nothing else is mounted in this test
with open("/notes.txt", "w") as f:
    f.write("written on the card\n" * 50)
os.mkdir("/data")
r.append(sorted(os.listdir("/")))
with open("/notes.txt") as f:
    r.append(len(f.read()))
storage.umount("/")
block = bytearray(512)
card.readblocks(0, block)
r.append(block[510:].hex())
card.sync()
card.deinit()
try:
    card.count()
except ValueError as e:
    r.append(str(e))
result = r
)"),
              "[4096, 'Buffer must be a multiple of 512 bytes', ['data', 'notes.txt'], 1000, '55aa', "
              "'Object has been deinitialized and can no longer be used. Create a new object.']");
    // The model lets go of the image before fsck.fat opens the file from outside; -n makes that
    // check read-only.
    host_sdcard_detach();
    std::string out;
    FILE *p = popen(("fsck.fat -n '" + image + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    std::filesystem::remove(image);
}

}  // namespace
