/*
 * Builds the account-file name from the open token's serial and picks the site store, a test's
 * when one is set. ShownAccounts remembers the file's fingerprint so that a later look can tell
 * whether the file has changed.
 */
#include "quick_login_context.h"

#include <atomic>

#include "device_context.h"
#include "site_store.h"
#include "site_text.h"

namespace nqx::quicklogin {

namespace {
std::atomic<CSiteStore*> g_testStore{nullptr};
}

std::string AccountFileName(const DeviceContext& device) {
    // The name starts with a backslash: e.g. serial "A1" gives "\A1.xml".
    std::string name(1, '\\');
    name.append(WStringToString(device.Serial()));
    name.append(".xml");
    return name;
}

CSiteStore* Store() {
    CSiteStore* store = g_testStore.load();
    return store ? store : CSiteStore::Instance();
}

void SetStoreForTesting(CSiteStore* store) {
    g_testStore.store(store);
}

void ShownAccounts::Take(const DeviceContext& device) {
    fingerprint_ = Store()->AccountFileFingerprint(AccountFileName(device));
}

bool ShownAccounts::Changed(const DeviceContext& device) const {
    return Store()->AccountFileFingerprint(AccountFileName(device)) != fingerprint_;
}

}  // namespace nqx::quicklogin
