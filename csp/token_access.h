// The token primitives every entry point builds on, over the bound SKF functions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "skf_api.h"

namespace nqx::csp {

inline constexpr char kProviderApplication[] = "_DEF_CSP_APP";

// Device, application and container handles of one lookup, closed in reverse order.
class TokenSession {
public:
    explicit TokenSession(const SkfApi& api) : api_(&api) {}
    TokenSession(const TokenSession&) = delete;
    TokenSession& operator=(const TokenSession&) = delete;
    ~TokenSession() { Close(); }
    void Close();

    SkfHandle device = nullptr;
    SkfHandle application = nullptr;
    SkfHandle container = nullptr;

private:
    const SkfApi* api_;
};

enum class Want { Device, Application, Container };

// The present devices in list order; false when the list cannot be read.
bool ReadDeviceList(const SkfApi& api, std::vector<std::string>* names);
SkfHandle ConnectTokenByIndex(const SkfApi& api, const std::vector<std::string>& names, size_t index);
// The first token holding the container; 0, SCARD_E_NO_SMARTCARD or NTE_BAD_KEYSET.
DWORD OpenKeyContainer(const SkfApi& api, const std::string& name, Want want, TokenSession* session);
SkfResult VerifyContainerPin(const SkfApi& api, SkfHandle application);
SkfResult AuthenticateDevice(const SkfApi& api, SkfHandle device);
bool GetTokenLabel(const SkfApi& api, size_t index, std::string* label);
// Random bytes from the first token that connects.
SkfResult GenTokenRandom(const SkfApi& api, uint8_t* out, uint32_t length);

// The device and ids of an SKF record, at the offsets the library fixes.
SkfHandle DeviceOfApplication(SkfHandle application);
SkfHandle DeviceOfContainer(SkfHandle container);

enum class TokenKeyKind : uint8_t { Exchange = 0, Signature = 1 };
// PKCS #1 type 1 block of `data` through the container's private key; `out` receives n bytes.
SkfResult RsaPrivateOpOnToken(const SkfApi& api, SkfHandle container, TokenKeyKind kind,
                              std::span<const uint8_t> data, size_t modulusBytes, std::vector<uint8_t>* out);
// Raw private-key decryption of a block (most significant byte first); the block of the answer.
SkfResult RsaDecryptOnToken(const SkfApi& api, SkfHandle container, TokenKeyKind kind,
                            std::span<const uint8_t> block, std::vector<uint8_t>* out);

// The container's public key as the SKF record; false when the token does not give it.
bool ReadTokenPublicKey(const SkfApi& api, SkfHandle container, bool signature, RSAPUBLICKEYBLOB* blob);

}  // namespace nqx::csp
