/*
 * Reads and writes values of "LoginInfo.ini" through the Windows profile-string functions,
 * converting section and value between the ANSI code page and wide text. Reads copy into fixed
 * caller buffers, cut to kBufferSize - 1 bytes. The binding token is protected to hex before it is
 * written and unprotected after it is read.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "prefstore.h"
#include "login_info.h"
#include "protected_text.h"
#include "files/profile_file.h"
#include "text/code_page.h"

namespace nqx::prefstore {

namespace {

// Always terminates the buffer: a 200-byte value leaves its first 127 bytes and a NUL.
void CopyCut(const std::string& value, char* buffer) {
    size_t n = std::min(value.size(), LoginInfoFile::kBufferSize - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
}

}  // namespace

bool LoginInfoFile::Read(const std::string& section, const wchar_t* key, std::string& value) const {
    value.clear();
    if (path_.empty()) return false;
    std::wstring wideSection = nqx::text::AnsiToWide(section);
    // A protected value is far longer than what callers get back; grow until it fits.
    for (DWORD size = 1024; size <= 65536; size *= 4) {
        std::wstring text(size, L'\0');
        DWORD n = ::GetPrivateProfileStringW(wideSection.c_str(), key, L"", text.data(), size, path_.c_str());
        // GetPrivateProfileStringW returns size - 1 when it had to cut the value, so only a
        // smaller count proves the whole value fit. The sizes tried are 1024, 4096, 16384 and
        // 65536, and a value too long for all of them fails the read.
        if (n < size - 1) {
            text.resize(n);
            value = nqx::text::WideToAnsi(text);
            return true;
        }
    }
    return false;
}

bool LoginInfoFile::Write(const std::string& section, const wchar_t* key, const std::string& value) const {
    // A line break would split the value into lines of its own and never read back as written.
    if (path_.empty() || value.find_first_of("\r\n") != std::string::npos) return false;
    std::wstring wideSection = nqx::text::AnsiToWide(section);
    std::wstring wideValue = nqx::text::AnsiToWide(value);
    return nqx::files::WriteProfileValue(path_, wideSection, key, wideValue);
}

bool LoginInfoFile::ReadAccount(const std::string& section, char* buffer) const {
    if (!buffer) return false;
    std::string value;
    bool ok = Read(section, L"account", value);
    // The buffer is written even when the read fails, and then holds an empty string.
    CopyCut(value, buffer);
    return ok;
}

bool LoginInfoFile::WriteAccount(const std::string& section, const std::string& value) const {
    return Write(section, L"account", value);
}

bool LoginInfoFile::ReadBindToken(const std::string& section, char* buffer) const {
    if (!buffer) return false;
    std::string stored;
    bool ok = Read(section, L"btoken", stored);
    std::optional<std::string> clear = UnprotectHex(stored);
    // A value that does not unprotect is copied as stored.
    CopyCut(clear ? *clear : stored, buffer);
    // Wipes the clear copy once it has been copied into the caller's buffer.
    if (clear) ::SecureZeroMemory(clear->data(), clear->size());
    return ok;
}

bool LoginInfoFile::WriteBindToken(const std::string& section, const std::string& value) const {
    std::optional<std::string> protectedHex = ProtectToHex(value);
    return protectedHex && Write(section, L"btoken", *protectedHex);
}

}  // namespace nqx::prefstore
