/*
 * Keeps one process-wide key fetch behind a mutex: SetUserKeySource replaces it, and FetchUserKey
 * copies it under the lock and then calls the copy unlocked, so a slow fetch never blocks
 * registration.
 */
#include "user_key_source.h"

#include <mutex>

namespace nqlcomm {
namespace {

std::mutex& SourceMutex() {
    static std::mutex m;
    return m;
}
UserKeySource& Source() {
    static UserKeySource s;
    return s;
}

}  // namespace

void SetUserKeySource(UserKeySource source) {
    std::lock_guard lock(SourceMutex());
    Source() = std::move(source);
}

uint32_t FetchUserKey(const std::string& serial, std::vector<uint8_t>* data) {
    UserKeySource source;
    {
        std::lock_guard lock(SourceMutex());
        source = Source();
    }
    // An empty function means no client has registered, reported like an offline service.
    if (!source) return kCloudUnreachable;
    return source(serial, data);
}

}  // namespace nqlcomm
