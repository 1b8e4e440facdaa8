// The objects behind the provider's handles.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "handle_table.h"
#include "base/openssl_owners.h"
#include "secret_bytes.h"
#include "skf_api.h"

namespace nqx::csp {

inline constexpr size_t kMaxContainerName = 64;
inline constexpr size_t kMaxEnumeratedContainers = 16;

struct ContainerContext : CspObject {
    std::string name;
    DWORD acquireFlags = 0;
    DWORD keyPairFlags = 0;  // bit 0: exchange pair, bit 1: signature pair
    DWORD exchangeGenFlags = 0;
    DWORD signatureGenFlags = 0;
    std::array<uint8_t, 20> block{};
    DWORD blockLength = 0;
};

struct ProviderContext : CspObject {
    DWORD acquireFlags = 0;
    DWORD provType = 0;
    std::string container;
    std::string provName;
    ULONG_PTR containerHandle = 0;
    std::vector<std::string> containerNames;
    size_t containerCursor = 0;
    size_t algCursor = 0;
};

enum CipherMode : DWORD { kModeNone = 0, kModeCbc = 1, kModeEcb = 2 };

struct KeyObject : CspObject {
    ~KeyObject() override;

    ALG_ID algId = 0;
    DWORD flags = 0;
    DWORD keyLength = 0;  // bytes; for a key pair without bytes the length of its DER public key
    SecretBytes keyBytes;
    bool isPrivate = false;
    DWORD bits = 0;
    DWORD mode = kModeNone;
    std::array<uint8_t, 32> iv{};
    std::array<uint8_t, 32> initialIv{};
    DWORD blockBytes = 0;
    std::array<uint8_t, 11> salt{};
    DWORD padding = PKCS5_PADDING;
    DWORD effectiveKeyLength = 0;
    DWORD modeBits = 0;
    // An open SM1/SSF33/SM4 operation and the connection it lives on: the library forgets a
    // session key once its device is disconnected.
    SkfHandle tokenSession = nullptr;
    SkfHandle tokenDevice = nullptr;
    bool tokenSessionDecrypts = false;
    UniqueCipherCtx rc4;  // keyed RC4 stream between calls
    UniquePkey sm2;       // software SM2 exchange key pair
};

struct HashObject : CspObject {
    ~HashObject() override;

    ALG_ID algId = 0;
    bool finished = false;
    SecretBytes value;
    UniqueMdCtx soft;
    // SM3 on the token: the digest session with its device and application, open for the hash's life.
    SkfHandle digest = nullptr;
    SkfHandle device = nullptr;
    SkfHandle application = nullptr;
};

}  // namespace nqx::csp
