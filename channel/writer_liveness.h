// Whether the writer a fill record names is still the process that published it, and the stamp a
// writer puts on what it publishes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "browser_channel.h"

namespace nqx::channel {

// Now, as FILETIME in UTC.
uint64_t NowFileTime();

// This process's stamp with a deadline `lifetimeMs` from now.
WriterStamp StampOfThisProcess(DWORD lifetimeMs);

enum class WriterState {
    kAlive,
    kGone,     // no such process, or another one that took its id, or it has ended
    kUnknown,  // the process exists but may not be looked at: the deadline decides
};
WriterState WriterStateOf(const WriterStamp& stamp);

// A record may no longer be read when nobody vouches for it (no stamp), when its deadline has
// passed or when its writer has ended.
bool IsOrphaned(const tagBHOFILLINFO& record, uint64_t now);

}  // namespace nqx::channel
