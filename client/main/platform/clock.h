// The wall clock as the backup runs read it: 64-bit seconds since 1970 and their local time.
#pragma once

#include <cstdint>

namespace nqx::client {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

int64_t CurrentUnixTime();
bool ToLocalTime(int64_t unixTime, LocalTime* out);

}  // namespace nqx::client
