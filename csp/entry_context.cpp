// CPAcquireContext and CPReleaseContext.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <optional>

#include "csp_interface.h"
#include "csp_log.h"
#include "entry_common.h"
#include "provider_ready.h"
#include "provider_settings.h"
#include "select_key_dialog.h"
#include "token_access.h"

namespace nqx::csp {

namespace {

// Used when the token's container list is empty.
constexpr char kDefaultContainer[] = "VEXARO_____CON__";
constexpr uint32_t kContainerListBytes = 1024;
constexpr DWORD kPinRetries = 6;
constexpr DWORD kEveryoneMayCreate = 0xFF;

// Every container context gets 20 random bytes in block, with blockLength set to match; the Open,
// New and Verify flows all start here.
std::shared_ptr<ContainerContext> NewContainerContext(const std::string& name, DWORD flags) {
    auto context = std::make_shared<ContainerContext>();
    context->name = name;
    context->acquireFlags = flags;
    context->blockLength = DWORD(context->block.size());
    RAND_bytes(context->block.data(), int(context->block.size()));
    return context;
}

// The first container name of the provider's application on the first token that has it.
DWORD FindDefaultContainer(const SkfApi& api, std::string* name) {
    std::vector<std::string> devices;
    if (!ReadDeviceList(api, &devices) || devices.empty()) return DWORD(SCARD_E_NO_SMARTCARD);
    // Devices that fail to connect, open the application or list containers are skipped; with no
    // device at all the error is SCARD_E_NO_SMARTCARD, and with none usable it is NTE_BAD_KEYSET.
    for (size_t i = 0; i < devices.size(); ++i) {
        TokenSession session(api);
        session.device = ConnectTokenByIndex(api, devices, i);
        if (!session.device) continue;
        if (api.SKF_OpenApplication(session.device, kProviderApplication, &session.application) != SAR_OK) {
            session.application = nullptr;
            continue;
        }
        // One extra zero byte past the buffer ends the first name even when the token fills all
        // 1024 bytes.
        std::vector<char> list(kContainerListBytes + 1, '\0');
        uint32_t size = kContainerListBytes;
        if (api.SKF_EnumContainer(session.application, list.data(), &size) != SAR_OK) continue;
        // Takes the first zero-terminated name in the list, bounded by the reported size, then
        // cuts it to MAX_PATH characters.
        const size_t len = strnlen(list.data(), size < kContainerListBytes ? size : kContainerListBytes);
        name->assign(list.data(), len < MAX_PATH ? len : MAX_PATH);
        if (name->empty()) *name = kDefaultContainer;
        return 0;
    }
    return DWORD(NTE_BAD_KEYSET);
}

DWORD OpenFlow(const SkfApi& api, ProviderContext& prov, std::shared_ptr<ContainerContext>* out) {
    auto context = NewContainerContext(prov.container, prov.acquireFlags);
    TokenSession session(api);
    // Opening the container is the only check; the context then claims both key pairs with
    // exportable, user-protected generation flags without reading them from the token.
    const DWORD rc = OpenKeyContainer(api, prov.container, Want::Container, &session);
    if (rc != 0) return rc;
    context->keyPairFlags = 3;
    context->exchangeGenFlags = CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED;
    context->signatureGenFlags = CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED;
    *out = std::move(context);
    return 0;
}

// Creates the provider's application on a token that has none yet.
SkfResult CreateProviderApplication(const SkfApi& api, SkfHandle device, SkfHandle* application) {
    // Device authentication must succeed first and both PINs must be read; both are wiped from
    // memory after the create call, whatever its result.
    const SkfResult rc = AuthenticateDevice(api, device);
    if (rc != SAR_OK) return rc;
    std::optional<std::string> adminPin = ReadApplicationPin(L"AdminPin");
    std::optional<std::string> userPin = ReadApplicationPin(L"UserPin");
    if (!adminPin || !userPin) return SAR_FAIL;
    const SkfResult created =
        api.SKF_CreateApplication(device, kProviderApplication, adminPin->c_str(), kPinRetries,
                                  userPin->c_str(), kPinRetries, kEveryoneMayCreate, application);
    OPENSSL_cleanse(adminPin->data(), adminPin->size());
    OPENSSL_cleanse(userPin->data(), userPin->size());
    return created;
}

DWORD NewFlow(const SkfApi& api, ProviderContext& prov, std::shared_ptr<ContainerContext>* out) {
    auto context = NewContainerContext(prov.container, prov.acquireFlags);
    std::vector<std::string> devices;
    // With no token listed, New fails with NTE_FAIL.
    if (!ReadDeviceList(api, &devices) || devices.empty()) return DWORD(NTE_FAIL);
    size_t chosen = 0;
    // A single token is used without asking; two or more need the selection dialog.
    if (devices.size() >= 2) {
        // A silent context must never show a window.
        if (prov.acquireFlags & CRYPT_SILENT) return DWORD(NTE_SILENT_CONTEXT);
        std::vector<std::string> labels;
        // Only the first kMaxListedTokens labels are offered, and any label that cannot be read
        // fails the whole call.
        for (size_t i = 0; i < devices.size() && i < kMaxListedTokens; ++i) {
            std::string label;
            if (!GetTokenLabel(api, i, &label)) return DWORD(NTE_FAIL);
            labels.push_back(label);
        }
        // chosen indexes devices, from which the labels were read in order.
        if (ShowSelectKeyDialog(labels, &chosen) != IDOK) return DWORD(NTE_FAIL);
    }
    TokenSession session(api);
    session.device = ConnectTokenByIndex(api, devices, chosen);
    if (!session.device) return DWORD(NTE_FAIL);
    const SkfResult opened =
        api.SKF_OpenApplication(session.device, kProviderApplication, &session.application);
    // A token without the provider's application gets one, created with the PINs from
    // ReadApplicationPin; other open errors fail.
    if (opened == SAR_APPLICATION_NOT_EXISTS) {
        session.application = nullptr;
        if (CreateProviderApplication(api, session.device, &session.application) != SAR_OK) {
            session.application = nullptr;
            return DWORD(NTE_FAIL);
        }
    } else if (opened != SAR_OK) {
        session.application = nullptr;
        return DWORD(NTE_FAIL);
    }
    if (VerifyContainerPin(api, session.application) != SAR_OK) return DWORD(NTE_FAIL);
    // A container that cannot be created is reported as NTE_EXISTS, whatever the token's code.
    if (api.SKF_CreateContainer(session.application, prov.container.c_str(), &session.container) != SAR_OK) {
        session.container = nullptr;
        return DWORD(NTE_EXISTS);
    }
    *out = std::move(context);
    return 0;
}

DWORD DeleteFlow(const SkfApi& api, ProviderContext& prov) {
    TokenSession session(api);
    const DWORD rc = OpenKeyContainer(api, prov.container, Want::Application, &session);
    if (rc != 0) return rc;
    const SkfResult pin = VerifyContainerPin(api, session.application);
    if (pin != SAR_OK) return pin;
    const SkfResult deleted = api.SKF_DeleteContainer(session.application, prov.container.c_str());
    // A missing application counts as a successful delete.
    if (deleted != SAR_OK && deleted != SAR_APPLICATION_NOT_EXISTS) return deleted;
    return 0;
}

enum class Flow { Open, New, Delete, Verify };

BOOL AcquireContext(HCRYPTPROV* phProv, LPCSTR szContainer, DWORD dwFlags, CspVTable* pVTable) {
    const SkfApi* api = ProviderReady();
    if (!api) return FALSE;
    if (!phProv) return Fail(ERROR_INVALID_PARAMETER);
    *phProv = 0;
    Flow flow;
    // Silent and machine-keyset bits are ignored here and the rest must be exactly one case; e.g.
    // CRYPT_NEWKEYSET|CRYPT_SILENT selects New, while NEWKEYSET|DELETEKEYSET fails with
    // NTE_BAD_FLAGS.
    switch (dwFlags & ~DWORD(CRYPT_SILENT | CRYPT_MACHINE_KEYSET)) {
        case 0:
            flow = Flow::Open;
            break;
        case CRYPT_NEWKEYSET:
            flow = Flow::New;
            break;
        case CRYPT_DELETEKEYSET:
            flow = Flow::Delete;
            break;
        case CRYPT_VERIFYCONTEXT:
            flow = Flow::Verify;
            break;
        default:
            return Fail(DWORD(NTE_BAD_FLAGS));
    }
    auto prov = std::make_shared<ProviderContext>();
    prov->acquireFlags = dwFlags;
    if (pVTable) {
        prov->provType = pVTable->dwProvType;
        // The name is taken only from tables of version 3 or later.
        if (pVTable->Version >= 3 && pVTable->pszProvName) prov->provName = pVTable->pszProvName;
    }
    const bool named = szContainer && szContainer[0];
    // A verify context may not name a container.
    if (flow == Flow::Verify && named) return Fail(DWORD(NTE_BAD_FLAGS));
    if (named) {
        // Names longer than 64 characters are cut to the first 64.
        prov->container.assign(szContainer, strnlen(szContainer, kMaxContainerName));
    } else {
        // An empty or null name means the token's default container, looked up for every flow
        // including verify, so even a verify context needs a token.
        const DWORD rc = FindDefaultContainer(*api, &prov->container);
        if (rc != 0) return Fail(rc);
    }

    std::shared_ptr<ContainerContext> context;
    DWORD rc = 0;
    switch (flow) {
        case Flow::Open:
            rc = OpenFlow(*api, *prov, &context);
            break;
        case Flow::New:
            rc = NewFlow(*api, *prov, &context);
            break;
        case Flow::Delete: {
            // Delete registers no handle, leaving *phProv at zero.
            const DWORD deleted = DeleteFlow(*api, *prov);
            return deleted == 0 ? TRUE : Fail(deleted);
        }
        case Flow::Verify:
            context = NewContainerContext(prov->container, dwFlags);
            break;
    }
    if (rc != 0) return Fail(rc);
    HandleTable& table = HandleTable::Instance();
    // The container is registered before the provider so the provider can record its handle; if
    // the provider cannot be added, the container entry is removed again.
    prov->containerHandle = table.Add(HandleType::Container, context, 0);
    if (!prov->containerHandle)
        return Fail(flow == Flow::New ? DWORD(NTE_FAIL) : DWORD(ERROR_NOT_ENOUGH_MEMORY));
    const ULONG_PTR handle = table.Add(HandleType::Provider, prov, 0);
    if (!handle) {
        table.Remove(prov->containerHandle, HandleType::Container, 0);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    *phProv = handle;
    return TRUE;
}

}  // namespace

}  // namespace nqx::csp

using namespace nqx::csp;

extern "C" BOOL WINAPI CPAcquireContext(HCRYPTPROV* phProv, LPCSTR szContainer, DWORD dwFlags,
                                        CspVTable* pVTable) {
    CspLogLine("CPAcquireContext: phProv: 0x%p, pszContainer: %s, dwFlags: 0x%08lX, pVTable: \r\n",
               static_cast<void*>(phProv), szContainer ? szContainer : "(null)", dwFlags);
    // The function table's raw bytes are dumped as passed.
    if (pVTable) CspLogDump(reinterpret_cast<const uint8_t*>(pVTable), sizeof(CspVTable));
    const BOOL ok = AcquireContext(phProv, szContainer, dwFlags, pVTable);
    if (ok) CspLogLine("CPAcquireContext: SUCCEED: phProv: 0x%p\r\n", reinterpret_cast<void*>(*phProv));
    return CspLogResult("CPAcquireContext", ok);
}

extern "C" BOOL WINAPI CPReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    CspLogLine("CPReleaseContext: phProv: 0x%p, dwFlags: 0x%08lX\r\n", reinterpret_cast<void*>(hProv),
               dwFlags);
    ProviderCall call;
    BOOL ok = EnterProvider(hProv, &call);
    // Nonzero flags fail after the handle has been checked, and then nothing is released.
    if (ok && dwFlags != 0) ok = Fail(DWORD(NTE_BAD_FLAGS));
    if (ok) {
        HandleTable& table = HandleTable::Instance();
        // Objects owned by the provider go first, then its container, then the provider handle
        // itself; call.context keeps the context alive while containerHandle is read.
        table.RemoveOwnedBy(hProv);
        if (call.context->containerHandle)
            table.Remove(call.context->containerHandle, HandleType::Container, 0);
        table.Remove(hProv, HandleType::Provider, hProv);
        CspLogLine("CPReleaseContext: SUCCEED\r\n");
    }
    return CspLogResult("CPReleaseContext", ok);
}
