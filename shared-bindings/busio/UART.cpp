// busio.UART: only the board's serial ports exist as objects; calling the class refuses at once.
#include "shared-bindings/busio/UART.h"

#include "py/objexcept.h"
#include "py/runtime.h"

namespace {

ko_obj_t busio_uart_make_new(const ko_obj_type_t *, size_t, size_t, const ko_obj_t *) {
    nlr_raise(ko_obj_new_exception(&ko_type_NotImplementedError));
}

}  // namespace

KO_DEFINE_CONST_OBJ_TYPE(busio_uart_type, KO_QSTR_UART, 0,
                         make_new, busio_uart_make_new);
