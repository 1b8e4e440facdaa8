// The handles the provider gives out: entries of a table it owns, looked up by value. A value that
// is not in the table (a stale, foreign or random one) is simply not found; memory is never probed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace nqx::csp {

enum class HandleType : uint32_t { Provider = 0, Key = 1, Hash = 2, Container = 10 };

struct CspObject {
    virtual ~CspObject() = default;
};

class HandleTable {
public:
    static HandleTable& Instance();

    // A handle whose owner is `owner`, or itself when `owner` is 0. 0 when out of memory.
    ULONG_PTR Add(HandleType type, std::shared_ptr<CspObject> object, ULONG_PTR owner);
    // The object when the handle exists, has the type and (when `owner` is not 0) that owner.
    template <typename T>
    std::shared_ptr<T> Get(ULONG_PTR handle, HandleType type, ULONG_PTR owner) {
        return std::static_pointer_cast<T>(Find(handle, type, owner));
    }
    bool Remove(ULONG_PTR handle, HandleType type, ULONG_PTR owner);
    // Drops every handle owned by a provider handle (its keys and hashes).
    void RemoveOwnedBy(ULONG_PTR owner);
    // Drops everything; used when the library is unloaded.
    void Clear();

private:
    struct Entry {
        HandleType type;
        ULONG_PTR owner;
        std::shared_ptr<CspObject> object;
    };
    std::shared_ptr<CspObject> Find(ULONG_PTR handle, HandleType type, ULONG_PTR owner);

    std::mutex mutex_;
    std::map<ULONG_PTR, Entry> entries_;
    uint64_t next_ = 1;
};

}  // namespace nqx::csp
