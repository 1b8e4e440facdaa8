/*
 * Protects text for the current Windows user and carries the result as hexadecimal: ProtectToHex
 * protects the bytes and hex-encodes the blob, and UnprotectHex decodes the hex and unprotects it.
 * BlobOwner owns the system-allocated output of either call and frees it with LocalFree on every
 * return.
 */
#include <windows.h>
#include <dpapi.h>

#include <vector>

#include "base/unique_resource.h"
#include "protected_text.h"
#include "text/hex.h"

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

}  // namespace

std::optional<std::string> ProtectToHex(std::string_view clear) {
    // The const_cast is there only because DATA_BLOB's pbData is a non-const pointer.
    DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    BlobOwner out;
    if (!::CryptProtectData(&in, L"btoken", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return std::nullopt;
    }
    return nqx::text::ToHex({out.blob.pbData, out.blob.cbData});
}

std::optional<std::string> UnprotectHex(std::string_view hex) {
    if (hex.empty()) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = nqx::text::FromHex(hex);
    if (!bytes) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(bytes->size()), bytes->data()};
    BlobOwner out;
    // secret is set before the call, so the clear-text output is wiped after it has been copied
    // into the returned string.
    out.secret = true;
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob)) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace nqx::prefstore
