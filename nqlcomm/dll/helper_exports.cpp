// Input checks, version order, serial display and hex conversion.
#include <cstring>
#include <cwchar>

#include "NQLComm.h"
#include "core/input_checks.h"
#include "core/text_helpers.h"
#include "text/hex.h"
#include "guard.h"

using namespace nqlcomm;

namespace {

// Maps a null pointer to an empty view, so CompareFirmwareVersions treats a missing version as
// empty text instead of dereferencing null.
std::wstring_view ViewOrEmpty(const wchar_t* text) {
    return text ? std::wstring_view(text) : std::wstring_view();
}

}  // namespace

// Each validator answers 0 for a null pointer without running the check; otherwise the check's
// bool becomes 1 or 0.
NQLCOMM_API int isValidPassword(const wchar_t* text) {
    return text && IsValidPassword(text);
}
NQLCOMM_API int isValidPhoneNumber(const wchar_t* text) {
    return text && IsValidPhoneNumber(text);
}
NQLCOMM_API int isValideMail(const wchar_t* text) {
    return text && IsValidEmail(text);
}
NQLCOMM_API int isValidResetCode(const wchar_t* text) {
    return text && IsValidResetCode(text);
}

NQLCOMM_API int CompareARMVersionW(const wchar_t* a, const wchar_t* b) {
    return CompareFirmwareVersions(ViewOrEmpty(a), ViewOrEmpty(b));
}

// The size is counted in wchar_t units and includes the terminator. Because out is emptied first,
// every -1 after this point leaves the caller an empty string. For example, 12 formatted
// characters need a size of at least 13.
NQLCOMM_API int FormatSerialNo(const wchar_t* serial, wchar_t* out, uint32_t size) {
    if (!out || size == 0) return -1;
    out[0] = L'\0';
    if (!serial) return -1;
    return Guarded(-1, [&] {
        const std::wstring text = FormatSerialGroups(serial);
        if (text.size() + 1 > size) return -1;
        std::wmemcpy(out, text.c_str(), text.size() + 1);
        return 0;
    });
}

NQLCOMM_API TOKEN_STATUS local_bin_hexString(const unsigned char* bytes, uint32_t length, char* text,
                                             uint32_t size) {
    if (!text || (!bytes && length != 0)) return TOKEN_STATUS_BAD_ARGUMENT;
    // Two hex digits per byte plus the terminator, counted in 64 bits so a length near 2^32 cannot
    // wrap. For example, 16 bytes need a size of 33. A zero length, even with null bytes, needs a
    // size of 1 and writes an empty string.
    if (uint64_t(length) * 2 + 1 > size) return TOKEN_STATUS_BUFFER_TOO_SMALL;
    return Guarded(TOKEN_STATUS_NO_MEMORY, [&] {
        const std::string hex = nqx::text::ToHex({bytes, length});
        std::memcpy(text, hex.c_str(), hex.size() + 1);
        return TOKEN_STATUS_OK;
    });
}

// *length is the capacity of bytes on entry and the decoded count on success. On every failure it
// is left as the caller passed it.
NQLCOMM_API TOKEN_STATUS local_hexString_bin(const char* text, unsigned char* bytes, uint32_t* length) {
    if (!text || !bytes || !length) return TOKEN_STATUS_BAD_ARGUMENT;
    return Guarded(TOKEN_STATUS_NO_MEMORY, [&] {
        const auto data = nqx::text::FromHex(text);
        // FromHex gives no value for text it cannot decode, and that is reported as a bad argument
        // rather than as a memory failure.
        if (!data) return TOKEN_STATUS_BAD_ARGUMENT;
        if (data->size() > *length) return TOKEN_STATUS_BUFFER_TOO_SMALL;
        std::memcpy(bytes, data->data(), data->size());
        *length = uint32_t(data->size());
        return TOKEN_STATUS_OK;
    });
}
