// The repair handshake between the client and the elevated FixBho: a named mutex guarding a
// 4-byte named mapping that carries FixBho's result.
//
// The client makes both objects before it starts FixBho, with access for the user and the
// administrators only, and refuses objects that exist already: made by an elevated process they
// would lock the client out, and made by anyone else they could carry a forged result. FixBho only
// opens them; without a waiting client it has no one to report to.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "win/handles.h"

namespace nqx::bho {

inline constexpr wchar_t kRepairStatusMutexName[] = L"{7BE7E10D-CC51-48A0-9196-8F0ACB79FA75}";
inline constexpr wchar_t kRepairStatusMappingName[] = L"{61ABC3A3-1AA9-47DD-831E-E3F8456D3405}";

// The whole content of the mapping.
struct tagREPAIRSTATUS {
    int32_t status;
};
static_assert(sizeof(tagREPAIRSTATUS) == 4);

enum RepairStatus : int32_t {
    kRepairNoResult = 0,  // nothing reported yet, or the result has been taken
    kRepairDone = 1,      // the registration was written completely
    kRepairFailed = 2,    // a registry key could not be created
};

// How long either side waits for the other to leave the status word.
inline constexpr DWORD kStatusLockWaitMs = 5000;

// The client's side.
class RepairStatusChannel {
public:
    // Makes both objects anew. Null with the reason when either exists already
    // (ERROR_ALREADY_EXISTS) or cannot be made.
    static std::unique_ptr<RepairStatusChannel> Create(DWORD* error);

    // Reads the status under the lock and leaves 0 behind; kRepairNoResult when the lock cannot
    // be had.
    int32_t TakeStatus();

private:
    RepairStatusChannel() = default;
    win::UniqueHandle mutex_;
    win::UniqueHandle mapping_;
    win::UniqueView view_;
};

// FixBho's side: writes the status into the client's objects. False when no client waits (the
// objects are missing) or the lock cannot be had.
bool ReportRepairStatus(int32_t status);

}  // namespace nqx::bho
