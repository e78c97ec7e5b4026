// The shared fixture of the panel tests: a Python instance over the simulated board with one panel
// wired by a world file, and the board's SPI controller handed to Python as `spi` (this board
// offers Python no SPI bus of its own).
#pragma once

#include <gtest/gtest.h>

#include <string>

// The sim directory of the run (made at set-up under /tmp with the given name prefix, removed at
// the end).
extern std::string spi_panel_sim_dir;

// Registers the environment: world_text is the world file the panel is wired with.
::testing::Environment *spi_panel_env_install(const char *tmp_prefix, const char *world_text);

// Runs Python source in the instance; the status of ko_exec_str.
int spi_panel_run(const std::string &source);
