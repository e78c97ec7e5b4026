// The board module's table: the FRDM-MCXN947's silk-screen and header names for its pins and its
// ready-made buses. Order matters: lookups take the first match, and a pin prints by the first key
// that refers to it (SCL stands twice: board.SCL is P1_00, yet P1_19 prints as board.SCL).
#include "common-hal/microcontroller/Pin.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/objmodule.h"
#include "shared-module/board/buses.h"

// Maps each name that a program can read from the board module to a constant object: first the
// module's own two entries, then 45 pin names in ascending port and pin order, then 14 bus names.
// Several names may share one object, and they then compare as the same pin or bus. The dictionary
// below wraps this table and the module object points to that dictionary, so a new name needs only
// a row here and a new count in the assertion. Where a row goes among its aliases matters: P0_10
// has four names and prints as board.RED_LED because that row comes first, and P0_23 prints as
// board.A3, not board.USER_SW2.
static const ko_rom_map_elem_t board_module_globals_table[] = {
    {KO_ROM_QSTR(KO_QSTR___name__), KO_ROM_QSTR(KO_QSTR_board)},
    {KO_ROM_QSTR(KO_QSTR_board_id), KO_ROM_QSTR(KO_QSTR_nxp_frdm_mcxn947)},
    {KO_ROM_QSTR(KO_QSTR_USER_SW3), KO_ROM_PTR(&pin_P0_06)},
    {KO_ROM_QSTR(KO_QSTR_RED_LED), KO_ROM_PTR(&pin_P0_10)},
    {KO_ROM_QSTR(KO_QSTR_LED), KO_ROM_PTR(&pin_P0_10)},
    {KO_ROM_QSTR(KO_QSTR_LED0), KO_ROM_PTR(&pin_P0_10)},
    {KO_ROM_QSTR(KO_QSTR_D7), KO_ROM_PTR(&pin_P0_10)},
    {KO_ROM_QSTR(KO_QSTR_A0), KO_ROM_PTR(&pin_P0_14)},
    {KO_ROM_QSTR(KO_QSTR_A2), KO_ROM_PTR(&pin_P0_15)},
    {KO_ROM_QSTR(KO_QSTR_A1), KO_ROM_PTR(&pin_P0_22)},
    {KO_ROM_QSTR(KO_QSTR_A3), KO_ROM_PTR(&pin_P0_23)},
    {KO_ROM_QSTR(KO_QSTR_USER_SW2), KO_ROM_PTR(&pin_P0_23)},
    {KO_ROM_QSTR(KO_QSTR_D9), KO_ROM_PTR(&pin_P0_24)},
    {KO_ROM_QSTR(KO_QSTR_D11), KO_ROM_PTR(&pin_P0_25)},
    {KO_ROM_QSTR(KO_QSTR_D10), KO_ROM_PTR(&pin_P0_26)},
    {KO_ROM_QSTR(KO_QSTR_GREEN_LED), KO_ROM_PTR(&pin_P0_27)},
    {KO_ROM_QSTR(KO_QSTR_LED1), KO_ROM_PTR(&pin_P0_27)},
    {KO_ROM_QSTR(KO_QSTR_D8), KO_ROM_PTR(&pin_P0_27)},
    {KO_ROM_QSTR(KO_QSTR_D6), KO_ROM_PTR(&pin_P0_28)},
    {KO_ROM_QSTR(KO_QSTR_D0), KO_ROM_PTR(&pin_P0_29)},
    {KO_ROM_QSTR(KO_QSTR_D2), KO_ROM_PTR(&pin_P0_30)},
    {KO_ROM_QSTR(KO_QSTR_D5), KO_ROM_PTR(&pin_P0_31)},
    {KO_ROM_QSTR(KO_QSTR_SCL), KO_ROM_PTR(&pin_P1_00)},
    {KO_ROM_QSTR(KO_QSTR_TX), KO_ROM_PTR(&pin_P1_01)},
    {KO_ROM_QSTR(KO_QSTR_BLUE_LED), KO_ROM_PTR(&pin_P1_02)},
    {KO_ROM_QSTR(KO_QSTR_LED2), KO_ROM_PTR(&pin_P1_02)},
    {KO_ROM_QSTR(KO_QSTR_D4), KO_ROM_PTR(&pin_P1_02)},
    {KO_ROM_QSTR(KO_QSTR_AN), KO_ROM_PTR(&pin_P1_03)},
    {KO_ROM_QSTR(KO_QSTR_INT), KO_ROM_PTR(&pin_P1_16)},
    {KO_ROM_QSTR(KO_QSTR_RX), KO_ROM_PTR(&pin_P1_17)},
    {KO_ROM_QSTR(KO_QSTR_SDA), KO_ROM_PTR(&pin_P1_18)},
    {KO_ROM_QSTR(KO_QSTR_SCL), KO_ROM_PTR(&pin_P1_19)},
    {KO_ROM_QSTR(KO_QSTR_D3), KO_ROM_PTR(&pin_P1_21)},
    {KO_ROM_QSTR(KO_QSTR_D1), KO_ROM_PTR(&pin_P1_23)},
    {KO_ROM_QSTR(KO_QSTR_MOSI), KO_ROM_PTR(&pin_P3_19)},
    {KO_ROM_QSTR(KO_QSTR_MISO), KO_ROM_PTR(&pin_P3_20)},
    {KO_ROM_QSTR(KO_QSTR_CS), KO_ROM_PTR(&pin_P3_21)},
    {KO_ROM_QSTR(KO_QSTR_SCK), KO_ROM_PTR(&pin_P3_22)},
    {KO_ROM_QSTR(KO_QSTR_RST), KO_ROM_PTR(&pin_P3_23)},
    {KO_ROM_QSTR(KO_QSTR_D12), KO_ROM_PTR(&pin_P4_00)},
    {KO_ROM_QSTR(KO_QSTR_D13), KO_ROM_PTR(&pin_P4_01)},
    {KO_ROM_QSTR(KO_QSTR_A5), KO_ROM_PTR(&pin_P4_02)},
    {KO_ROM_QSTR(KO_QSTR_A4), KO_ROM_PTR(&pin_P4_03)},
    {KO_ROM_QSTR(KO_QSTR_TOUCH_SDA), KO_ROM_PTR(&pin_P4_05)},
    {KO_ROM_QSTR(KO_QSTR_TOUCH_SCL), KO_ROM_PTR(&pin_P4_06)},
    {KO_ROM_QSTR(KO_QSTR_TOUCH_INT), KO_ROM_PTR(&pin_P4_07)},
    {KO_ROM_QSTR(KO_QSTR_PWM), KO_ROM_PTR(&pin_P5_07)},
    {KO_ROM_QSTR(KO_QSTR_FLEXCOMM4_LPUART4), KO_ROM_PTR(&board_lpuart4_obj)},
    {KO_ROM_QSTR(KO_QSTR_FLEXCOMM2_LPUART2), KO_ROM_PTR(&board_lpuart2_obj)},
    {KO_ROM_QSTR(KO_QSTR_ARDUINO_SERIAL), KO_ROM_PTR(&board_lpuart2_obj)},
    {KO_ROM_QSTR(KO_QSTR_UART), KO_ROM_PTR(&board_lpuart2_obj)},
    {KO_ROM_QSTR(KO_QSTR_FLEXCOMM2_LPI2C2), KO_ROM_PTR(&board_lpi2c2_obj)},
    {KO_ROM_QSTR(KO_QSTR_NXP_8080_TOUCH_PANEL_I2C), KO_ROM_PTR(&board_lpi2c2_obj)},
    {KO_ROM_QSTR(KO_QSTR_ARDUINO_I2C), KO_ROM_PTR(&board_lpi2c2_obj)},
    {KO_ROM_QSTR(KO_QSTR_I2C), KO_ROM_PTR(&board_lpi2c2_obj)},
    {KO_ROM_QSTR(KO_QSTR_FLEXCOMM3_LPI2C3), KO_ROM_PTR(&board_lpi2c3_obj)},
    {KO_ROM_QSTR(KO_QSTR_MIKROBUS_I2C), KO_ROM_PTR(&board_lpi2c3_obj)},
    {KO_ROM_QSTR(KO_QSTR_FLEXCOMM7_LPI2C7), KO_ROM_PTR(&board_lpi2c7_obj)},
    {KO_ROM_QSTR(KO_QSTR_DVP_20PIN_I2C), KO_ROM_PTR(&board_lpi2c7_obj)},
    {KO_ROM_QSTR(KO_QSTR_SAI1), KO_ROM_PTR(&board_sai1_obj)},
    {KO_ROM_QSTR(KO_QSTR_SAI0), KO_ROM_PTR(&board_sai0_obj)},
};
// Stops the build when a row is added or lost without this number being changed: 2 module entries,
// 45 pin names and 14 bus names make 61. It checks only the count, so swapped rows or a wrong pin
// still compile.
static_assert(KO_ARRAY_SIZE(board_module_globals_table) == 61);

// A const object at namespace scope has internal linkage in C++ unless an earlier declaration says
// extern, so this line must stay ahead of the definition for other source files to be able to link
// to the dictionary.
extern const ko_obj_dict_t board_module_globals;
KO_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);

// As with the dictionary, this declaration gives the const module object external linkage.
extern const ko_obj_module_t ko_module_board;
// The inner braces set the base object's type, which marks this as a module. The cast drops const
// only to fit the type of the globals field; the dictionary is still a constant object, so nothing
// may write through that pointer.
const ko_obj_module_t ko_module_board = {{&ko_type_module}, (ko_obj_dict_t *)&board_module_globals};
