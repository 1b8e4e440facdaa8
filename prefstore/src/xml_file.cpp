#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "Prefstore.h"
#include "atomic_file.h"
#include "base/unique_resource.h"
#include "xml_file.h"

namespace nqx::prefstore {

namespace {
void CloseStdioFile(FILE* f) {
    std::fclose(f);
}
using UniqueStdioFile = UniqueResource<FILE*, CloseStdioFile, nullptr>;
}  // namespace

XmlLoad LoadXmlFile(const std::wstring& path, TiXmlDocument& doc) {
    if (path.empty()) return XmlLoad::Failed;
    UniqueStdioFile file(::_wfopen(path.c_str(), L"rb"));
    if (!file) return errno == ENOENT ? XmlLoad::Missing : XmlLoad::Failed;
    return doc.LoadFile(file.get(), TIXML_DEFAULT_ENCODING) ? XmlLoad::Loaded : XmlLoad::Failed;
}

bool SaveXmlFile(const std::wstring& path, const TiXmlDocument& doc) {
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return ReplaceFileContents(path, std::string_view(printer.CStr(), printer.Size()));
}

std::string TextAttribute(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value ? value : "";
}

int32_t IntAttribute(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    if (!value) return 0;
    long long n = std::strtoll(value, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

int32_t HexAttribute(const TiXmlElement& element, const char* name) {
    // On Windows unsigned long has 32 bits, so wcstoul itself saturates at 0xFFFFFFFF.
    static_assert(sizeof(unsigned long) == 4);
    std::wstring text = Prefstore::AnsiToWide(TextAttribute(element, name));
    return static_cast<int32_t>(static_cast<uint32_t>(std::wcstoul(text.c_str(), nullptr, 16)));
}

}  // namespace nqx::prefstore
