// The board's I2S outputs: one I2SOut per SAI controller, made on first use and kept in static
// memory for the life of the firmware; stopped (not deinitialised) between program runs. After a
// deinit() the next call makes the output afresh.
#include <zephyr/device.h>

#include "py/obj.h"
#include "py/objfun.h"
#include "shared-bindings/audiobusio/I2SOut.h"
#include "shared-module/board/buses.h"

namespace {

audiobusio_i2sout_obj_t g_sai[2];
bool g_made[2];

ko_obj_t sai(int index, const struct device *dev) {
    if (!g_made[index] || common_hal_audiobusio_i2sout_deinited(&g_sai[index])) {
        common_hal_audiobusio_i2sout_construct_from_device(&g_sai[index], dev);
        g_made[index] = true;
    }
    return KO_OBJ_FROM_PTR(&g_sai[index]);
}

ko_obj_t board_sai0() { return sai(0, DEVICE_DT_GET(DT_NODELABEL(sai0))); }
ko_obj_t board_sai1() { return sai(1, DEVICE_DT_GET(DT_NODELABEL(sai1))); }

}  // namespace

KO_DEFINE_CONST_FUN_OBJ_0(board_sai0_obj, board_sai0);
KO_DEFINE_CONST_FUN_OBJ_0(board_sai1_obj, board_sai1);

void i2sout_reset() {
    for (int i = 0; i < 2; i++) {
        if (g_made[i] && !common_hal_audiobusio_i2sout_deinited(&g_sai[i])) {
            common_hal_audiobusio_i2sout_stop(&g_sai[i]);
        }
    }
}
