#include <windows.h>
#include <dpapi.h>

#include <vector>

#include "base/unique_resource.h"
#include "protected_text.h"

namespace nqx::prefstore {

namespace {

// Output blobs of the data protection functions; clear text is wiped before it is freed.
struct BlobOwner {
    DATA_BLOB blob{};
    bool secret = false;
    BlobOwner() = default;
    BlobOwner(const BlobOwner&) = delete;
    BlobOwner& operator=(const BlobOwner&) = delete;
    ~BlobOwner() {
        if (!blob.pbData) return;
        if (secret) ::SecureZeroMemory(blob.pbData, blob.cbData);
        ::LocalFree(blob.pbData);
    }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> ProtectToHex(std::string_view clear) {
    DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    BlobOwner out;
    if (!::CryptProtectData(&in, L"btoken", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return std::nullopt;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(out.blob.cbData * 2);
    for (DWORD i = 0; i < out.blob.cbData; ++i) {
        hex += kDigits[out.blob.pbData[i] >> 4];
        hex += kDigits[out.blob.pbData[i] & 0x0F];
    }
    return hex;
}

std::optional<std::string> UnprotectHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::vector<BYTE> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = HexDigit(hex[2 * i]);
        int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<BYTE>(high << 4 | low);
    }
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    BlobOwner out;
    out.secret = true;
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob)) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace nqx::prefstore
