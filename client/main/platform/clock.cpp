/*
 * Reads the wall clock as 64-bit seconds and turns them into local calendar fields with the
 * platform's reentrant localtime call.
 */
#include "platform/clock.h"

#include <ctime>

namespace nqx::client {

int64_t CurrentUnixTime() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool ToLocalTime(int64_t unixTime, LocalTime* out) {
    std::tm tm{};
#ifdef _WIN32
    const __time64_t t = unixTime;
    // A time the C library cannot convert returns false and leaves out untouched.
    if (_localtime64_s(&tm, &t) != 0) return false;
#else
    const std::time_t t = static_cast<std::time_t>(unixTime);
    if (!localtime_r(&t, &tm)) return false;
#endif
    *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

}  // namespace nqx::client
