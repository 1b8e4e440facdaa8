/*
 * Bridges the exports' C arguments to the cloud client. Caller texts are read up to a bound and
 * converted to UTF-8, and answers are converted back into the caller's buffers. After each call is
 * sent, the string values of its request are wiped.
 */
#include "cloud_call.h"

#include <windows.h>

#include <cstring>

#include "core/text_helpers.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace nqlcomm {
namespace {

std::string_view Bounded(const char* text, size_t maxBytes) {
    // strnlen reads at most maxBytes + 1 bytes, so a text longer than maxBytes comes back exactly
    // maxBytes + 1 long. NULL gives an empty view.
    return text ? std::string_view(text, strnlen(text, maxBytes + 1)) : std::string_view();
}

}  // namespace

std::string AnsiIn(const char* text, size_t maxBytes) {
    std::wstring wide = nqx::text::AnsiToWide(Bounded(text, maxBytes));
    std::string utf8 = nqx::text::WideToUtf8(wide);
    // The step between carries passwords and check codes too.
    if (!wide.empty()) ::SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return utf8;
}

std::string Utf8In(const char* text, size_t maxBytes) {
    return std::string(Bounded(text, maxBytes));
}

std::string MachineCodeIn(const char* mcode) {
    std::string code(mcode ? std::string_view(mcode, strnlen(mcode, 64)) : std::string_view());
    cloud::CloudClient::Instance().NoteMachineCode(code);
    return code;
}

bool AnsiOut(const std::string& utf8, char* out, size_t size) {
    if (!out || size == 0) return false;
    const std::string text = nqx::text::WideToAnsi(nqx::text::Utf8ToWide(utf8));
    // The terminator must fit too: a 7-byte answer needs a size of 8 or more.
    if (text.size() + 1 > size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

uint32_t BytesOut(const std::string& hex, unsigned char* out, uint32_t* length) {
    const auto bytes = FromHex(hex);
    // Text that is not hex, or hex of no bytes, counts as a bad answer. When the bytes exceed the
    // capacity, *length is left as it was.
    if (!bytes || bytes->empty()) return cloud::code::kBadAnswer;
    if (bytes->size() > *length) return cloud::code::kBufferTooSmall;
    std::memcpy(out, bytes->data(), bytes->size());
    *length = uint32_t(bytes->size());
    return cloud::code::kOk;
}

uint32_t CloudCall(cloud::Op op, nlohmann::json request, cloud::Answer* answer) {
    const uint32_t code = cloud::CloudClient::Instance().Call(op, request, answer);
    // Only top-level string values are wiped; numbers, nested objects and arrays stay as they
    // were.
    for (auto& field : request.items())
        if (field.value().is_string()) {
            std::string& text = field.value().get_ref<std::string&>();
            if (!text.empty()) ::SecureZeroMemory(text.data(), text.size());
        }
    return code;
}

}  // namespace nqlcomm
