// The panel tests' Python instance, world and test-only SPI bus object.
#include "tests/unit/common/spi_panel_env.h"

#include <stdio.h>
#include <stdlib.h>

#include <host/spi_sim.h>
#include <host/world.h>
#include <zephyr/devicetree.h>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "shared-bindings/busio/SPI.h"

// Sets up one interpreter, simulated world and SPI bus for a whole test run, and lets tests
// execute Python source in it. The installer registers an environment whose SetUp creates the
// directory, loads the world and starts the interpreter, so spi_panel_run works only after that.
// Nothing is reset between calls.
std::string spi_panel_sim_dir;

namespace {

alignas(8) char heap[192 * 1024];
alignas(8) char pystack[16 * 1024];
busio_spi_obj_t test_spi;

class SpiPanelEnv : public ::testing::Environment {
  public:
    SpiPanelEnv(const char *prefix, const char *world) : prefix_(prefix), world_(world) {}
    void SetUp() override {
        // mkdtemp replaces the X characters in place, hence a writable string.
        std::string tmpl = "/tmp/" + prefix_ + "-XXXXXX";
        spi_panel_sim_dir = mkdtemp(tmpl.data());
        host_sim_set_dir(spi_panel_sim_dir.c_str());
        host_world_init();
        std::string world = spi_panel_sim_dir + "/world.toml";
        // host_world_load takes a path, so the text is first written to a file.
        FILE *f = fopen(world.c_str(), "w");
        fputs(world_.c_str(), f);
        fclose(f);
        char err[256] = "";
        ASSERT_EQ(host_world_load(world.c_str(), err, sizeof err), 0) << err;
        ko_stack_ctrl_init();
        ko_stack_set_limit(200 * 1024);
        // The heap must exist before ko_init, which may allocate from it.
        gc_init(heap, heap + sizeof heap);
        ko_pystack_init(pystack, pystack + sizeof pystack);
        ko_init();
        common_hal_busio_spi_construct_from_device(&test_spi, &host_dev_flexcomm1_lpspi1);
        // Comes after ko_init, which prepares the globals that this name is stored in.
        ko_store_global(qstr_from_str("spi"), KO_OBJ_FROM_PTR(&test_spi));
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + spi_panel_sim_dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

  private:
    std::string prefix_;
    std::string world_;
};

}  // namespace

::testing::Environment *spi_panel_env_install(const char *tmp_prefix, const char *world_text) {
    // googletest takes ownership of the environment.
    return ::testing::AddGlobalTestEnvironment(new SpiPanelEnv(tmp_prefix, world_text));
}

int spi_panel_run(const std::string &source) { return ko_exec_str(source.data(), source.size(), "<test>"); }
