/*
 * Carries out the token primitives over the bound SKF function table: reading and connecting
 * devices, walking them for the provider application and a named container, PIN and device
 * authentication, labels, random bytes, and RSA private-key operations sent as raw commands
 * through SKF_Transmit. A lookup fills a TokenSession, whose Close releases container, application
 * and device in that order and keeps the thread's last error. The raw RSA commands carry the
 * application and container ids read at fixed offsets out of the library's records. The device key
 * and each RSA command are wiped with OPENSSL_cleanse after use.
 */
#include "token_access.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <optional>

#include "base/byte_writer.h"
#include "base/openssl_owners.h"
#include "provider_settings.h"

namespace nqx::csp {

namespace {

constexpr uint32_t kDeviceListBytes = 4178;
constexpr size_t kDeviceNameBytes = 260;
constexpr uint32_t kTokenAnswerBytes = 516;
constexpr uint32_t kDevAuthSm4Ecb = 0x401;

// memcpy reads the field with no alignment need; the record must extend at least offset plus
// sizeof(T) bytes.
template <typename T>
T ReadField(SkfHandle record, size_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

// The device authentication cryptogram: SM4-ECB of the challenge under the device key, computed
// here so that the key itself never travels to the token.
bool Sm4EcbBlock(const std::array<uint8_t, 16>& key, const uint8_t in[16], uint8_t out[16]) {
    // Padding is off so one 16-byte block in gives exactly 16 out; a null context or any step not
    // returning 1 gives false.
    UniqueCipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key.data(), nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_EncryptUpdate(ctx.get(), out, &n, in, 16) == 1 && n == 16;
}

// The command is 80 5C, the key kind, a zero byte, a little-endian length, a zero word, both ids,
// the operation and the block; the length counts the block plus the 8 bytes of ids and operation,
// so a 256-byte block gives 264.
SkfResult TransmitRsa(const SkfApi& api, SkfHandle container, TokenKeyKind kind, uint32_t operation,
                      std::span<const uint8_t> block, std::vector<uint8_t>* answer) {
    if (block.empty() || block.size() > 512) return SAR_INDATALENERR;
    ByteWriter w;
    w.WriteU8(0x80);
    w.WriteU8(0x5C);
    w.WriteU8(uint8_t(kind));
    w.WriteU8(0);
    w.WriteU16Le(uint16_t(block.size() + 8));
    w.WriteU16Le(0);
    w.WriteU16Le(ReadField<uint16_t>(container, kContainerAppIdOffset));
    w.WriteU16Le(ReadField<uint16_t>(container, kContainerIdOffset));
    w.WriteU32Le(operation);
    w.WriteBytes(block.data(), block.size());
    std::vector<uint8_t> command = w.Take();
    answer->assign(kTokenAnswerBytes, 0);
    uint32_t answerLength = kTokenAnswerBytes;
    const SkfResult rc = api.SKF_Transmit(DeviceOfContainer(container), command.data(),
                                          uint32_t(command.size()), answer->data(), &answerLength);
    OPENSSL_cleanse(command.data(), command.size());
    if (rc != SAR_OK) return rc;
    // A length beyond the buffer is taken as failure rather than resizing past what was written.
    if (answerLength > kTokenAnswerBytes) return SAR_FAIL;
    answer->resize(answerLength);
    return SAR_OK;
}

}  // namespace

void TokenSession::Close() {
    // Sessions close in destructors, after a failing entry point has set its error code; the
    // library's calls may overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    // Innermost handle first; null handles are skipped, and clearing all three makes a later
    // Close, such as the destructor's, do nothing.
    if (container) api_->SKF_CloseContainer(container);
    if (application) api_->SKF_CloseApplication(application);
    if (device) api_->SKF_DisConnectDev(device);
    container = application = device = nullptr;
    ::SetLastError(error);
}

SkfHandle DeviceOfApplication(SkfHandle application) {
    return ReadField<SkfHandle>(application, kAppDeviceOffset);
}

SkfHandle DeviceOfContainer(SkfHandle container) {
    return ReadField<SkfHandle>(container, kContainerDeviceOffset);
}

// Names are read up to the first empty one or the reported size: from "A\0BC\0\0" with size 6, "A"
// starts at 0, "BC" at 2, and the empty name at 5 ends the loop.
bool ReadDeviceList(const SkfApi& api, std::vector<std::string>* names) {
    names->clear();
    std::vector<char> buffer(kDeviceListBytes + 2, '\0');
    uint32_t size = kDeviceListBytes;
    if (api.SKF_EnumDev(TRUE, buffer.data(), &size) != SAR_OK) return false;
    if (size > kDeviceListBytes) size = kDeviceListBytes;
    // The list ends at an empty name or at the end of what the library reported.
    for (size_t pos = 0; pos < size && buffer[pos] != '\0';) {
        // strnlen is bounded by what remains, so a name without a terminator stops at the reported
        // end; pos then skips the name and its NUL.
        const size_t len = strnlen(&buffer[pos], size - pos);
        names->emplace_back(&buffer[pos], len < kDeviceNameBytes ? len : kDeviceNameBytes - 1);
        pos += len + 1;
    }
    return true;
}

SkfHandle ConnectTokenByIndex(const SkfApi& api, const std::vector<std::string>& names, size_t index) {
    if (index >= names.size()) return nullptr;
    SkfHandle device = nullptr;
    if (api.SKF_ConnectDev(names[index].c_str(), &device) != SAR_OK) return nullptr;
    return device;
}

// Devices are tried in list order and the first that satisfies want wins: Device stops at the
// first that connects, Application at the first holding the provider application, Container at the
// first also holding the named container. Otherwise the last device tried decides:
// SCARD_E_NO_SMARTCARD if it would not connect, NTE_BAD_KEYSET if it lacked either.
DWORD OpenKeyContainer(const SkfApi& api, const std::string& name, Want want, TokenSession* session) {
    std::vector<std::string> devices;
    if (!ReadDeviceList(api, &devices) || devices.empty()) return DWORD(SCARD_E_NO_SMARTCARD);
    session->Close();
    DWORD result = DWORD(SCARD_E_NO_SMARTCARD);
    for (size_t i = 0; i < devices.size(); ++i) {
        session->device = ConnectTokenByIndex(api, devices, i);
        if (!session->device) {
            result = DWORD(SCARD_E_NO_SMARTCARD);
            continue;
        }
        if (want == Want::Device) return 0;
        if (api.SKF_OpenApplication(session->device, kProviderApplication, &session->application) == SAR_OK) {
            if (want == Want::Application) return 0;
            if (api.SKF_OpenContainer(session->application, name.c_str(), &session->container) == SAR_OK)
                return 0;
        } else {
            // A failed open may have written the out-parameter, so it is cleared before Close,
            // which would otherwise close a handle never opened; the container field is cleared
            // below for the same reason.
            session->application = nullptr;
        }
        session->container = nullptr;
        session->Close();
        result = DWORD(NTE_BAD_KEYSET);
    }
    return result;
}

SkfResult VerifyContainerPin(const SkfApi& api, SkfHandle application) {
    uint32_t retry = 0;
    const SkfResult rc = api.SKF_VerifyPIN(application, kUserPin, "", &retry);
    // A wrong PIN with no retries left is reported as locked, so callers need not read the
    // counter.
    if (rc == SAR_PIN_INVALID && retry == 0) return SAR_PIN_LOCKED;
    return rc;
}

// Refuses any device authentication algorithm but the supported one, then reads the configured
// key; the token draws 8 random bytes into the first half of a zeroed 16-byte challenge, which is
// encrypted here for SKF_DevAuth to check. The key is wiped on every path after it is read.
SkfResult AuthenticateDevice(const SkfApi& api, SkfHandle device) {
    DEVINFO info{};
    SkfResult rc = api.SKF_GetDevInfo(device, &info);
    if (rc != SAR_OK) {
        ::OutputDebugStringA("SKF_GetDevInfo Fail!\r\n");
        return rc;
    }
    if (info.DevAuthAlgId != kDevAuthSm4Ecb) {
        ::OutputDebugStringA("device authentication algorithm not supported\r\n");
        return SAR_FAIL;
    }
    std::optional<std::array<uint8_t, 16>> key = ReadDeviceAuthKey();
    if (!key) {
        ::OutputDebugStringA("device authentication key not configured\r\n");
        return SAR_FAIL;
    }
    uint8_t challenge[16] = {};
    rc = api.SKF_GenRandom(device, challenge, 8);
    if (rc != SAR_OK) {
        ::OutputDebugStringA("SKF_GenRandom  Fail!\r\n");
        OPENSSL_cleanse(key->data(), key->size());
        return rc;
    }
    uint8_t cryptogram[16] = {};
    const bool encrypted = Sm4EcbBlock(*key, challenge, cryptogram);
    OPENSSL_cleanse(key->data(), key->size());
    if (!encrypted) {
        ::OutputDebugStringA("SKF_Encrypt  Fail!\r\n");
        return SAR_FAIL;
    }
    rc = api.SKF_DevAuth(device, cryptogram, sizeof cryptogram);
    if (rc != SAR_OK) ::OutputDebugStringA("SKF_DevAuth  Fail!\r\n");
    return rc;
}

// The device list is read afresh and the device connected by index, then disconnected; the label
// is kept up to its first NUL or 14 bytes.
bool GetTokenLabel(const SkfApi& api, size_t index, std::string* label) {
    std::vector<std::string> devices;
    if (!ReadDeviceList(api, &devices)) return false;
    SkfHandle device = ConnectTokenByIndex(api, devices, index);
    if (!device) return false;
    DEVINFO info{};
    const bool ok = api.SKF_GetDevInfo(device, &info) == SAR_OK;
    api.SKF_DisConnectDev(device);
    if (!ok) return false;
    label->assign(info.Label, strnlen(info.Label, 14));
    return true;
}

// Devices that will not connect are skipped; the first that connects answers, and its result,
// success or failure, is returned without trying the rest.
SkfResult GenTokenRandom(const SkfApi& api, uint8_t* out, uint32_t length) {
    std::vector<std::string> devices;
    if (!ReadDeviceList(api, &devices) || devices.empty()) return SAR_FAIL;
    for (size_t i = 0; i < devices.size(); ++i) {
        SkfHandle device = ConnectTokenByIndex(api, devices, i);
        if (!device) continue;
        const SkfResult rc = api.SKF_GenRandom(device, out, length);
        api.SKF_DisConnectDev(device);
        return rc;
    }
    return SAR_FAIL;
}

// Lays out 00 01, FF filler, 00 and the data at the end, needing 11 bytes of overhead: with a
// 128-byte modulus and 35 bytes of data, FF fills 2 to 91, 00 sits at 92 and the data 93 to 127.
// Operation 1 is sent, and answer bytes beyond the modulus length are dropped.
SkfResult RsaPrivateOpOnToken(const SkfApi& api, SkfHandle container, TokenKeyKind kind,
                              std::span<const uint8_t> data, size_t modulusBytes, std::vector<uint8_t>* out) {
    if (modulusBytes < data.size() + 11 || modulusBytes > 256) return SAR_INDATALENERR;
    std::vector<uint8_t> block(modulusBytes, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[modulusBytes - data.size() - 1] = 0x00;
    std::memcpy(&block[modulusBytes - data.size()], data.data(), data.size());
    std::vector<uint8_t> answer;
    const SkfResult rc = TransmitRsa(api, container, kind, 1, block, &answer);
    if (rc != SAR_OK) return rc;
    if (answer.size() < modulusBytes) return SAR_FAIL;
    out->assign(answer.begin(), answer.begin() + std::ptrdiff_t(modulusBytes));
    return SAR_OK;
}

// Operation 0; an answer not starting 00 02 is wiped and reported as SAR_RSADECERR. The padding is
// left in place, so out holds the whole block.
SkfResult RsaDecryptOnToken(const SkfApi& api, SkfHandle container, TokenKeyKind kind,
                            std::span<const uint8_t> block, std::vector<uint8_t>* out) {
    std::vector<uint8_t> answer;
    const SkfResult rc = TransmitRsa(api, container, kind, 0, block, &answer);
    if (rc != SAR_OK) return rc;
    if (answer.size() < 2 || answer[0] != 0x00 || answer[1] != 0x02) {
        OPENSSL_cleanse(answer.data(), answer.size());
        return SAR_RSADECERR;
    }
    *out = std::move(answer);
    return SAR_OK;
}

// The record is cleared first; the export must fill exactly one record with a bit length from 512
// to 2048 in whole bytes.
bool ReadTokenPublicKey(const SkfApi& api, SkfHandle container, bool signature, RSAPUBLICKEYBLOB* blob) {
    *blob = RSAPUBLICKEYBLOB{};
    uint32_t length = sizeof(RSAPUBLICKEYBLOB);
    if (api.SKF_ExportPublicKey(container, signature ? TRUE : FALSE, reinterpret_cast<uint8_t*>(blob),
                                &length) != SAR_OK)
        return false;
    return length == sizeof(RSAPUBLICKEYBLOB) && blob->BitLen >= 512 && blob->BitLen <= 2048 &&
           blob->BitLen % 8 == 0;
}

}  // namespace nqx::csp
