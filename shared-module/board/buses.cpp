// The board's bus functions. Until the bus and audio modules provide their objects, each raises
// NotImplementedError, so the board table is complete and `board.I2C` is a function either way.
#include "shared-module/board/buses.h"

#include "py/qstr.h"
#include "py/objexcept.h"

namespace {

ko_obj_t bus_missing() { ko_raise_NotImplementedError(KO_ERROR_TEXT("this bus is not available in this build")); }

}  // namespace

KO_DEFINE_CONST_FUN_OBJ_0(board_lpuart4_obj, bus_missing);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpuart2_obj, bus_missing);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpi2c2_obj, bus_missing);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpi2c3_obj, bus_missing);
KO_DEFINE_CONST_FUN_OBJ_0(board_lpi2c7_obj, bus_missing);
KO_DEFINE_CONST_FUN_OBJ_0(board_sai1_obj, bus_missing);
KO_DEFINE_CONST_FUN_OBJ_0(board_sai0_obj, bus_missing);
