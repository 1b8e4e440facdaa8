// What the quick-login windows take from the client: the name of the open token's account file,
// and the store they work on.
#pragma once

#include <cstdint>
#include <string>

class CSiteStore;
class DeviceContext;

namespace nqx::quicklogin {

// "\" + the open token's serial (code page 936) + ".xml"; "\.xml" when no token is open.
std::string AccountFileName(const DeviceContext& device);
// The store of the process; tests put one over their own folders here (null puts it back).
CSiteStore* Store();
void SetStoreForTesting(CSiteStore* store);

// The account file as a window last listed its sites: a window that shows them looks now and
// then whether anyone (this process or another) has changed the file since.
class ShownAccounts {
public:
    // How often a window looks.
    static constexpr unsigned kLookMs = 400;
    // Call before the sites are read: a change in between shows at the next look.
    void Take(const DeviceContext& device);
    bool Changed(const DeviceContext& device) const;

private:
    uint64_t fingerprint_ = 0;
};

}  // namespace nqx::quicklogin
