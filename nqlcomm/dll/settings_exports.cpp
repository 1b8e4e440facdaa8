// Settings, per-token configuration and the machine code.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <string>

#include "NQLComm.h"
#include "client_setting.h"
#include "guard.h"
#include "files/data_folder.h"
#include "files/file_io.h"
#include "files/profile_file.h"
#include "text/hex.h"

namespace nqlcomm {
namespace {

// A settings file is read only up to 1048576 bytes.
constexpr size_t kMaxSettingFile = 1 << 20;
// The leading backslash joins the name onto the data folder path.
constexpr wchar_t kConfigFileName[] = L"\\NQLConfig.ini";
// The code is 64 hex characters, from 32 random bytes, with no terminator.
constexpr size_t kMachineCodeSize = 64;

std::wstring ConfigFile() {
    const std::wstring folder = nqx::files::DataFolder();
    // With no data folder the path is empty, and both config calls answer -1.
    if (folder.empty()) return {};
    const std::wstring path = folder + kConfigFileName;
    // A file that starts with the UTF-16 mark makes the profile functions keep wide text.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        static const uint8_t kBom[] = {0xFF, 0xFE};
        // The result of creating the file is not checked; the path is returned either way.
        nqx::files::ReplaceFileAtomically(path, kBom);
    }
    return path;
}

// Sections and keys become "[section]" and "key=" lines: characters that would end or split
// them, or start a comment, are refused.
bool IsProfileName(const wchar_t* name) {
    // Names hold between 1 and 256 characters.
    if (!name || !*name || std::wcslen(name) > 256) return false;
    return std::wcspbrk(name, L"[]=;\r\n") == nullptr;
}
bool IsProfileValue(const wchar_t* value) {
    // Values may be empty but hold at most 4096 characters; a null value is refused.
    return value && std::wcslen(value) <= 4096 && std::wcspbrk(value, L"\r\n") == nullptr;
}

bool IsMachineCode(const std::vector<uint8_t>& data) {
    if (data.size() != kMachineCodeSize) return false;
    for (uint8_t c : data) {
        // Only uppercase hex digits are accepted, so a file with lowercase digits counts as
        // damaged and is replaced.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace
}  // namespace nqlcomm

using namespace nqlcomm;

NQLCOMM_API void FreeDLLMemory(void* buffer) {
    // This releases the blocks the exports hand out with malloc or calloc: downloads, firmware
    // lists, record lists and backups. Passing null does nothing.
    std::free(buffer);
}

NQLCOMM_API int InitClientSetting(tagCLIENTSETTING* setting, const wchar_t* path) {
    if (!setting) return -1;
    return Guarded(1, [&] {
        // Defaults are applied first, so every outcome, including a throw (answer 1), leaves the
        // record filled. The answer is 0 only when the file was parsed and applied.
        ApplyDefaultSetting(setting);
        if (!path) {
            ::OutputDebugStringW(L"NQLComm: no settings path, defaults used");
            return 1;
        }
        const auto data = nqx::files::ReadFileBounded(path, kMaxSettingFile);
        if (!data) {
            ::OutputDebugStringW(
                (L"NQLComm: settings file not readable, defaults used: " + std::wstring(path)).c_str());
            return 1;
        }
        std::wstring problem;
        if (!ApplySettingJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                              setting, &problem)) {
            ::OutputDebugStringW(
                (L"NQLComm: settings file rejected (" + problem + L"), defaults used").c_str());
            return 1;
        }
        return 0;
    });
}

NQLCOMM_API int ReadConfigFun(const wchar_t* section, const wchar_t* key, wchar_t* out, uint32_t size) {
    // The size is in bytes. For example, a size of 10 gives 5 wchar_t units, which hold at most 4
    // characters plus the terminator.
    const uint32_t capacity = size / sizeof(wchar_t);
    if (!out || capacity == 0) return -1;
    out[0] = L'\0';
    if (!IsProfileName(section) || !IsProfileName(key)) return -1;
    return Guarded(-1, [&] {
        const std::wstring file = ConfigFile();
        if (file.empty()) return -1;
        // The buffer holds a full 4096-character value, the most WriteConfigFun stores. A missing
        // key gives an empty string and an answer of 0.
        std::wstring value(4098, L'\0');
        const DWORD n =
            ::GetPrivateProfileStringW(section, key, L"", value.data(), DWORD(value.size()), file.c_str());
        // When the value and its terminator do not fit, the answer is -1 and out stays empty.
        if (n + 1 > capacity) return -1;
        std::wmemcpy(out, value.data(), n);
        out[n] = L'\0';
        return int(n);
    });
}

NQLCOMM_API int WriteConfigFun(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    if (!IsProfileName(section) || !IsProfileName(key) || !IsProfileValue(value)) return -1;
    return Guarded(-1, [&] {
        const std::wstring file = ConfigFile();
        if (file.empty()) return -1;
        return nqx::files::WriteProfileValue(file, section, key, value) ? 0 : -1;
    });
}

NQLCOMM_API int Init_mCode(const wchar_t* path, unsigned char* out, uint32_t size) {
    // The output must be exactly 64 bytes. It is filled without a terminator.
    if (!path || !out || size != kMachineCodeSize) return -1;
    return Guarded(-1, [&] {
        if (const auto data = nqx::files::ReadFileBounded(path, kMachineCodeSize);
            data && IsMachineCode(*data)) {
            std::memcpy(out, data->data(), kMachineCodeSize);
            return 0;
        }
        // Missing or damaged: a new code, 32 random bytes as 64 hex digits.
        uint8_t random[kMachineCodeSize / 2];
        if (!BCRYPT_SUCCESS(
                ::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return -1;
        }
        const std::string code = nqx::text::ToHex(random);
        // The random bytes are wiped; the hex code itself stays in the string until it is
        // destroyed.
        SecureZeroMemory(random, sizeof random);
        // The code is stored before it is handed out, so a code that could not be saved is never
        // returned.
        if (nqx::files::ReplaceFileAtomically(path, {reinterpret_cast<const uint8_t*>(code.data()),
                                                     code.size()}) != nqx::files::WriteStatus::kOk)
            return -1;
        std::memcpy(out, code.data(), kMachineCodeSize);
        return 0;
    });
}
