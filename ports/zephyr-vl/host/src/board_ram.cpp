// The simulated board RAM: main SRAM (the first 64 KiB stand for the firmware's static data) and SRAMX.
// The linker symbols the port reads are placed inside these arrays, so RAM bounds look as on the board.
#include <zephyr/devicetree.h>
#include <zephyr/linker/linker-defs.h>

extern "C" {
alignas(16) char host_board_sram[DT_HOST_REG_SIZE_sram];
alignas(16) char host_board_sramx[DT_HOST_REG_SIZE_sramx];
}

static_assert(DT_HOST_REG_SIZE_sramx == 96 * 1024);
static_assert(DT_HOST_REG_SIZE_sram - 0x10000 == 327680, "free main RAM is the allocator's largest pool");

asm(".globl _image_ram_start\n"
    ".set _image_ram_start, host_board_sram\n"
    ".globl _image_ram_end\n"
    ".set _image_ram_end, host_board_sram + 0x10000\n");
