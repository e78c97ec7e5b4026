// The time module's portable logic: the board's one clock read in several units, the calendar of
// its wall-clock seconds, and sleeping in the port's wait.
#pragma once

#include <stdint.h>

// Nanoseconds since start-up, from the 1/32768-s ticks of the board's clock, in 64 bits (exact).
uint64_t common_hal_time_monotonic_ns();
// Milliseconds since start-up.
uint64_t common_hal_time_monotonic_ms();
// Seconds since 1970-01-01 on the wall clock. The board has no battery-backed clock, so it starts
// at 2000-01-01 00:00:00 when the board starts and runs on with the board's clock.
int64_t common_hal_time_time();
// Idles in the port's wait for `ms` milliseconds, running background work; returns early when a
// KeyboardInterrupt or reload is pending. UINT64_MAX sleeps until then.
void common_hal_time_delay_ms(uint64_t ms);

// A calendar date and time of day, as struct_time holds it.
struct timeutils_struct_time_t {
    int32_t tm_year;  // e.g. 2000
    uint8_t tm_mon;   // 1-12
    uint8_t tm_mday;  // 1-31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;   // 0 = Monday
    uint16_t tm_yday;  // 1-366
};
// Days since 1970-01-01 of a date; months outside 1-12 carry into the year.
int64_t timeutils_days_from_civil(int64_t year, int64_t month, int64_t mday);
// The date and time of day `days` days and `seconds` (0-86399) seconds after 1970-01-01 00:00.
void timeutils_civil_from_days(int64_t days, int32_t seconds, timeutils_struct_time_t *tm);
