// The board's ready-made buses: functions of no arguments that each return one object living in
// static memory for the life of the firmware, built on first use from its controller.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

KO_DECLARE_CONST_FUN_OBJ_0(board_lpuart4_obj); // UART on lpuart b4000
KO_DECLARE_CONST_FUN_OBJ_0(board_lpuart2_obj); // UART on lpuart 94000 (ARDUINO_SERIAL, UART)
KO_DECLARE_CONST_FUN_OBJ_0(board_lpi2c2_obj);  // I2C on lpi2c 94800 (ARDUINO_I2C, I2C)
KO_DECLARE_CONST_FUN_OBJ_0(board_lpi2c3_obj);  // I2C on lpi2c 95800 (MIKROBUS_I2C)
KO_DECLARE_CONST_FUN_OBJ_0(board_lpi2c7_obj);  // I2C on lpi2c b7800 (DVP_20PIN_I2C)
KO_DECLARE_CONST_FUN_OBJ_0(board_sai1_obj);    // I2S output on sai 107000
KO_DECLARE_CONST_FUN_OBJ_0(board_sai0_obj);    // I2S output on sai 106000
