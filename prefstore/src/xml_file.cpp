/*
 * Saves TinyXML documents and reads typed attributes. SaveXmlFile prints the whole document and
 * hands the bytes to an atomic file replacement. The readers turn a missing attribute into empty
 * text or 0, clamp decimal values to the int32 range, and keep the 32-bit pattern of hexadecimal
 * values.
 */
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cwchar>

#include "files/file_io.h"
#include "prefstore/xml_file.h"
#include "text/code_page.h"

namespace nqx::prefstore {

bool SaveXmlFile(const std::wstring& path, const TiXmlDocument& doc) {
    TiXmlPrinter printer;
    doc.Accept(&printer);
    const auto* bytes = reinterpret_cast<const uint8_t*>(printer.CStr());
    return nqx::files::ReplaceFileAtomically(path, {bytes, printer.Size()}) == nqx::files::WriteStatus::kOk;
}

std::string TextAttribute(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value ? value : "";
}

int32_t IntAttribute(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    if (!value) return 0;
    // strtoll stops at the first non-digit, so "12px" gives 12 and "x7" gives 0.
    long long n = std::strtoll(value, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

int32_t HexAttribute(const TiXmlElement& element, const char* name) {
    // On Windows unsigned long has 32 bits, so wcstoul itself saturates at 0xFFFFFFFF.
    static_assert(sizeof(unsigned long) == 4);
    std::wstring text = nqx::text::AnsiToWide(TextAttribute(element, name));
    // Leading non-hex text gives 0; "ff0000" gives 16711680, and "FFFFFFFF" becomes -1 through the
    // unsigned-to-signed cast.
    return static_cast<int32_t>(static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 16)));
}

}  // namespace nqx::prefstore
