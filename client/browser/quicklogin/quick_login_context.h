// What the quick-login windows take from the client: the name of the open token's account file,
// and the store they work on.
#pragma once

#include <string>

class CSiteStore;
class DeviceContext;

namespace nqx::quicklogin {

// "\" + the open token's serial (code page 936) + ".xml"; "\.xml" when no token is open.
std::string AccountFileName(const DeviceContext& device);
// The store of the process; tests put one over their own folders here (null puts it back).
CSiteStore* Store();
void SetStoreForTesting(CSiteStore* store);

}  // namespace nqx::quicklogin
