// The wall clock: 64-bit seconds since 1970 and their local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace nqx {

// Fields hold calendar values already shifted from std::tm: the year is the full year (tm_year +
// 1900).
struct LocalTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

inline int64_t CurrentUnixTime() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Uses the platform's reentrant local-time call; when it fails, returns false and leaves *out
// unchanged.
inline bool ToLocalTime(int64_t unixTime, LocalTime* out) {
    std::tm tm{};
#ifdef _WIN32
    const __time64_t t = unixTime;
    if (_localtime64_s(&tm, &t) != 0) return false;
#else
    const std::time_t t = static_cast<std::time_t>(unixTime);
    if (!localtime_r(&t, &tm)) return false;
#endif
    *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

}  // namespace nqx
