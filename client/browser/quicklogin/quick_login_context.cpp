#include "quick_login_context.h"

#include <atomic>

#include "client_globals.h"
#include "site_store.h"
#include "site_text.h"

namespace nqx::quicklogin {

namespace {
std::atomic<CSiteStore*> g_testStore{nullptr};
}

std::string AccountFileName() {
    std::string name(1, '\\');
    name.append(WStringToString(g_deviceInfo.szSerial));
    name.append(".xml");
    return name;
}

void* DeviceHandle() {
    return g_hDevice;
}

CSiteStore* Store() {
    CSiteStore* store = g_testStore.load();
    return store ? store : CSiteStore::Instance();
}

void SetStoreForTesting(CSiteStore* store) {
    g_testStore.store(store);
}

}  // namespace nqx::quicklogin
