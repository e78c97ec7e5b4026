// raise_zephyr_error: the kernel log names the error, the exception carries only its number.
#include "common-hal/microcontroller/zephyr_error.h"

#include <zephyr/sys/printk.h>

#include "py/objexcept.h"

namespace {

struct error_name_t {
    int err;
    const char *line;
};

constexpr error_name_t error_names[] = {
    {-5, "EIO\n"},           {-22, "EINVAL\n"},        {-88, "ENOSYS\n"},
    {-112, "EADDRINUSE\n"},  {-120, "EALREADY\n"},     {-121, "EDESTADDRREQ\n"},
    {-122, "EMSGSIZE\n"},    {-123, "EPROTONOSUPPORT\n"}, {-125, "EADDRNOTAVAIL\n"},
    {-126, "ENETRESET\n"},   {-127, "EISCONN\n"},      {-128, "ENOTCONN\n"},
    {-134, "ENOTSUP\n"},
};
static_assert(sizeof(error_names) / sizeof(error_names[0]) == 13);

}  // namespace

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    const char *line = nullptr;
    for (const error_name_t &e : error_names) {
        if (e.err == err) {
            line = e.line;
        }
    }
    if (line != nullptr) {
        printk("%s", line);
    } else {
        printk("Zephyr error %d\n", err);
    }
    // Negated in unsigned arithmetic so that INT_MIN does not overflow.
    ko_raise_OSError(int(0u - unsigned(err)));
}
