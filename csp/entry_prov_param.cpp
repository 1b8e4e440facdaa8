// Provider parameters: the algorithm table, the containers on the tokens, the provider's identity.
#include <cstring>

#include "alg_table.h"
#include "csp_interface.h"
#include "csp_log.h"
#include "entry_common.h"
#include "token_access.h"

namespace nqx::csp {

namespace {

// Handle-to-pointer cast for the %p log fields.
void* P(ULONG_PTR h) {
    return reinterpret_cast<void*>(h);
}

// sizeof counts the terminating NUL, so PP_NAME returns it as part of the name.
constexpr char kProviderName[] = "Norqal Cryptographic Provider v1.0";
// Buffer sizes for the application and container lists; each buffer gets one extra zero byte
// beyond its size.
constexpr uint32_t kApplicationListBytes = 256;
constexpr uint32_t kContainerListBytes = 1024;
// Longer container names are cut to this many characters.
constexpr size_t kEnumeratedNameChars = 63;

// Splits a NUL-separated list, stopping at an empty entry or at size. E.g. A, NUL, BC, NUL, NUL
// gives A and BC. A last name that runs to size without a terminator is kept as far as size.
std::vector<std::string> SplitMultiString(const std::vector<char>& buffer, size_t size) {
    std::vector<std::string> names;
    for (size_t pos = 0; pos < size && buffer[pos] != '\0';) {
        const size_t len = strnlen(&buffer[pos], size - pos);
        names.emplace_back(&buffer[pos], len);
        pos += len + 1;
    }
    return names;
}

// Rebuilds containerNames from scratch by walking every token, each application on it and each
// container in those applications. A device whose application list cannot be read is skipped.
// Failing to connect, to open an application or to list its containers ends the walk with that
// code and leaves the names gathered so far.
DWORD EnumerateTokenContainers(const SkfApi& api, ProviderContext& prov) {
    prov.containerNames.clear();
    std::vector<std::string> devices;
    if (!ReadDeviceList(api, &devices) || devices.empty()) return DWORD(NTE_FAIL);
    for (size_t i = 0; i < devices.size(); ++i) {
        TokenSession device(api);
        device.device = ConnectTokenByIndex(api, devices, i);
        if (!device.device) return DWORD(NTE_FAIL);
        std::vector<char> apps(kApplicationListBytes + 1, '\0');
        uint32_t size = kApplicationListBytes;
        if (api.SKF_EnumApplication(device.device, apps.data(), &size) != SAR_OK) continue;
        // The reported size is capped at the buffer size, so a larger count from the token never
        // lets the parse run past the buffer.
        for (const std::string& app : SplitMultiString(apps, std::min(size, kApplicationListBytes))) {
            TokenSession session(api);
            SkfResult rc = api.SKF_OpenApplication(device.device, app.c_str(), &session.application);
            if (rc != SAR_OK) {
                session.application = nullptr;
                return rc;
            }
            std::vector<char> list(kContainerListBytes + 1, '\0');
            uint32_t listSize = kContainerListBytes;
            rc = api.SKF_EnumContainer(session.application, list.data(), &listSize);
            if (rc != SAR_OK) return rc;
            for (std::string& name : SplitMultiString(list, std::min(listSize, kContainerListBytes))) {
                // Names past kMaxEnumeratedContainers are dropped, but the walk still visits the
                // remaining applications and devices.
                if (prov.containerNames.size() >= kMaxEnumeratedContainers) break;
                if (name.size() > kEnumeratedNameChars) name.resize(kEnumeratedNameChars);
                prov.containerNames.push_back(std::move(name));
            }
        }
    }
    return 0;
}

// The size check comes first: a null or short buffer only reports the record size and leaves the
// cursor alone. CRYPT_FIRST rewinds to row 0; any other call steps one row, and on the last row
// fails with ERROR_NO_MORE_ITEMS without moving. E.g. with three rows: FIRST gives row 0, the next
// calls give rows 1 and 2, and the one after that fails.
BOOL EnumAlgs(ProviderContext& prov, bool extended, BYTE* out, DWORD* length, DWORD flags) {
    const DWORD size = extended ? sizeof(PROV_ENUMALGS_EX) : sizeof(PROV_ENUMALGS);
    if (!out || *length < size) return ReturnBytes(nullptr, size, out, length);
    if (flags & CRYPT_FIRST) {
        prov.algCursor = 0;
    } else {
        if (prov.algCursor + 1 >= kAlgRows) return Fail(ERROR_NO_MORE_ITEMS);
        ++prov.algCursor;
    }
    const CspAlgRow& row = CspAlgTable[prov.algCursor];
    if (extended) {
        const PROV_ENUMALGS_EX r = EnumAlgsExRecord(row);
        return ReturnBytes(&r, size, out, length);
    }
    const PROV_ENUMALGS r = EnumAlgsRecord(row);
    return ReturnBytes(&r, size, out, length);
}

BOOL GetProvParam(HCRYPTPROV hProv, DWORD param, BYTE* out, DWORD* length, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    ProviderContext& prov = *call.context;
    switch (param) {
        case PP_ENUMALGS:
            return EnumAlgs(prov, false, out, length, flags);
        case PP_ENUMALGS_EX:
            // The extended listing accepts only 0 or CRYPT_FIRST; the plain one does not check
            // flags.
            if (flags != 0 && flags != CRYPT_FIRST) return Fail(DWORD(NTE_BAD_FLAGS));
            return EnumAlgs(prov, true, out, length, flags);
        case PP_ENUMCONTAINERS: {
            // Every call re-reads the tokens, and the cursor indexes the fresh list, so containers
            // added or removed between calls shift which name comes next.
            if (const DWORD rc = EnumerateTokenContainers(*call.api, prov); rc != 0) return Fail(rc);
            if (flags & CRYPT_FIRST) prov.containerCursor = 0;
            if (prov.containerCursor >= prov.containerNames.size()) return Fail(ERROR_NO_MORE_ITEMS);
            const std::string& name = prov.containerNames[prov.containerCursor];
            const BOOL ok = ReturnBytes(name.c_str(), DWORD(name.size() + 1), out, length);
            // The cursor moves only when a name was actually copied out, so a size query with a
            // null buffer returns the same name again on the next call.
            if (ok && out) ++prov.containerCursor;
            return ok;
        }
        case PP_IMPTYPE:
            return ReturnDword(CRYPT_IMPL_MIXED | CRYPT_IMPL_REMOVABLE, out, length);
        case PP_NAME:
            return ReturnBytes(kProviderName, sizeof kProviderName, out, length);
        case PP_VERSION:
            return ReturnDword(0x100, out, length);
        case PP_CONTAINER:
        case PP_UNIQUE_CONTAINER:
            // Both parameters answer with the current container's name, NUL included.
            return ReturnBytes(prov.container.c_str(), DWORD(prov.container.size() + 1), out, length);
        case PP_KEYSET_SEC_DESCR: {
            // Answers with a newly initialized descriptor, not one read from the token.
            SECURITY_DESCRIPTOR sd{};
            ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
            return ReturnBytes(&sd, sizeof sd, out, length);
        }
        case PP_PROVTYPE:
            return ReturnDword(PROV_RSA_FULL, out, length);
        case PP_KEYSTORAGE:
            return ReturnDword(CRYPT_SEC_DESCR, out, length);
        case PP_SIG_KEYSIZE_INC:
        case PP_KEYX_KEYSIZE_INC:
            return ReturnDword(1024, out, length);
        case PP_USE_HARDWARE_RNG:
            *length = 0;
            return TRUE;
        case PP_KEYSPEC:
            return ReturnDword(AT_KEYEXCHANGE | AT_SIGNATURE, out, length);
        default:
            return Fail(DWORD(NTE_BAD_TYPE));
    }
}

// The security descriptor is accepted and ignored, and verbose logging takes a DWORD from data.
// flags matters only for an unknown parameter: a nonzero value gives NTE_BAD_FLAGS instead of
// NTE_BAD_TYPE.
BOOL SetProvParam(HCRYPTPROV hProv, DWORD param, const BYTE* data, DWORD flags) {
    ProviderCall call;
    if (!EnterProvider(hProv, &call)) return FALSE;
    switch (param) {
        case PP_KEYSET_SEC_DESCR:
            return data ? TRUE : Fail(ERROR_INVALID_PARAMETER);
        case PP_VERBOSE_LOG: {
            if (!data) return Fail(ERROR_INVALID_PARAMETER);
            DWORD value = 0;
            std::memcpy(&value, data, sizeof value);
            SetLogVerbose(value);
            return TRUE;
        }
        default:
            return Fail(flags ? DWORD(NTE_BAD_FLAGS) : DWORD(NTE_BAD_TYPE));
    }
}

}  // namespace

}  // namespace nqx::csp

using namespace nqx::csp;

extern "C" BOOL WINAPI CPGetProvParam(HCRYPTPROV hProv, DWORD dwParam, BYTE* pbData, DWORD* pcbDataLen,
                                      DWORD dwFlags) {
    CspLogLine("CPGetProvParam: phProv: 0x%p, dwParam: 0x%08lX, dwDataLen: 0x%08lX, dwFlags: 0x%08lX\r\n",
               P(hProv), dwParam, pcbDataLen ? *pcbDataLen : 0, dwFlags);
    const BOOL ok = GetProvParam(hProv, dwParam, pbData, pcbDataLen, dwFlags);
    if (ok) {
        CspLogLine("CPGetProvParam: SUCCEED: Value: \r\n");
        if (pbData) CspLogDump(pbData, *pcbDataLen);
    }
    return CspLogResult("CPGetProvParam", ok);
}

extern "C" BOOL WINAPI CPSetProvParam(HCRYPTPROV hProv, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
    CspLogLine("CPSetProvParam: phProv: 0x%p, dwParam: 0x%08lX, dwFlags: 0x%08lX\r\n", P(hProv), dwParam,
               dwFlags);
    const BOOL ok = SetProvParam(hProv, dwParam, pbData, dwFlags);
    if (ok) CspLogLine("CPSetProvParam: SUCCEED: \r\n");
    return CspLogResult("CPSetProvParam", ok);
}
