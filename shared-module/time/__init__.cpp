// Clock readings and the calendar: civil dates to and from day counts by the proleptic Gregorian
// rules, with 400-year eras so negative days work the same as positive ones.
#include "shared-module/time/__init__.h"

#include "supervisor/port_hooks.h"
#include "supervisor/tick.h"

namespace {

constexpr int64_t k_epoch_2000 = 946684800;  // 2000-01-01 00:00:00 in seconds since 1970

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// 1/32768-s units since start-up.
uint64_t units_now() {
    uint8_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    return (ticks << 5) | sub;
}

}  // namespace

uint64_t common_hal_time_monotonic_ns() {
    // 10^9 / 32768 = 1953125 / 64; split so the product cannot overflow for centuries of uptime.
    uint64_t units = units_now();
    return (units / 64) * 1953125 + (units % 64) * 1953125 / 64;
}

uint64_t common_hal_time_monotonic_ms() { return units_now() * 1000 / 32768; }

int64_t common_hal_time_time() { return k_epoch_2000 + int64_t(units_now() / 32768); }

void common_hal_time_delay_ms(uint64_t ms) {
    // The port's wait takes 32-bit counts; longer sleeps run in pieces, each ending early when
    // something is pending.
    constexpr uint64_t k_piece = 0x7fffffff;
    bool forever = ms == UINT64_MAX;
    while (ms > 0 || forever) {
        uint64_t piece = ms > k_piece || forever ? k_piece : ms;
        ko_hal_delay_ms(uint32_t(piece));
        if (ko_hal_is_interrupted != nullptr && ko_hal_is_interrupted()) {
            return;  // ended early: a KeyboardInterrupt or reload is pending
        }
        if (!forever) {
            ms -= piece;
        }
    }
}

int64_t timeutils_days_from_civil(int64_t year, int64_t month, int64_t mday) {
    year += floor_div(month - 1, 12);
    month = month - 1 - floor_div(month - 1, 12) * 12 + 1;  // 1-12
    year -= month <= 2 ? 1 : 0;
    int64_t era = floor_div(year, 400);
    int64_t yoe = year - era * 400;
    int64_t mp = month > 2 ? month - 3 : month + 9;
    int64_t doy = (153 * mp + 2) / 5 + mday - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void timeutils_civil_from_days(int64_t days, int32_t seconds, timeutils_struct_time_t *tm) {
    int64_t z = days + 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t mday = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    tm->tm_year = int32_t(year);
    tm->tm_mon = uint8_t(month);
    tm->tm_mday = uint8_t(mday);
    tm->tm_hour = uint8_t(seconds / 3600);
    tm->tm_min = uint8_t(seconds / 60 % 60);
    tm->tm_sec = uint8_t(seconds % 60);
    tm->tm_wday = uint8_t(days + 3 - floor_div(days + 3, 7) * 7);  // 1970-01-01 was a Thursday
    tm->tm_yday = uint16_t(days - timeutils_days_from_civil(year, 1, 1) + 1);
}
