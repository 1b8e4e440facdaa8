// What the quick-login windows take from the client: the open token's handle and the name of its
// account file, and the store they work on.
#pragma once

#include <string>

class CSiteStore;

namespace nqx::quicklogin {

// "\" + the open token's serial (code page 936) + ".xml"; "\.xml" when no token is open.
std::string AccountFileName();
// The open token's handle (NQLComm's "no device" when none).
void* DeviceHandle();
// The store of the process; tests put one over their own folders here (null puts it back).
CSiteStore* Store();
void SetStoreForTesting(CSiteStore* store);

}  // namespace nqx::quicklogin
