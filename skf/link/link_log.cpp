#include "link/link_log.h"

#if defined(_WIN32)
#include <windows.h>
#include <shlobj.h>
#else
#include <pthread.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "link/command_table.h"

namespace nqx::link {
namespace {

std::atomic<bool> g_logOn{[] {
    const char* v = std::getenv("NQX_SKF_LOG");
    return v && v[0] == '1';
}()};

std::mutex& PathMutex() {
    static std::mutex m;
    return m;
}
std::string& TestPath() {
    static std::string path;
    return path;
}

uint32_t CurrentThreadId() {
#if defined(_WIN32)
    return ::GetCurrentThreadId();
#else
    return uint32_t(uintptr_t(pthread_self()));
#endif
}

std::string Format(const char* format, unsigned value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

bool LinkLogEnabled() {
    return g_logOn.load();
}

void SetLinkLogEnabled(bool on) {
    g_logOn.store(on);
}

void SetLinkLogPathForTesting(std::string path) {
    std::lock_guard lock(PathMutex());
    TestPath() = std::move(path);
}

std::string LinkLogPath() {
    {
        std::lock_guard lock(PathMutex());
        if (!TestPath().empty()) return TestPath();
    }
#if defined(_WIN32)
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
    std::wstring wide = std::wstring(folder) + L"\\W7702ATL.LOG";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string path(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, path.data(), n, nullptr, nullptr);
    return path;
#else
    const char* home = std::getenv("HOME");
    if (!home) return {};
    return std::string(home) + "/Documents/W7702ATL.LOG";
#endif
}

void WriteLinkLog(const std::string& text, bool withThreadPrefix) {
    const std::string path = LinkLogPath();
    if (path.empty()) return;
    std::string line = withThreadPrefix ? Format("Thread: 0x%08X | ", CurrentThreadId()) + text : text;
#if defined(_WIN32)
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    ::SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    ::WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    ::CloseHandle(file);
#else
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
#endif
}

std::string FormatHexDump(std::span<const uint8_t> bytes) {
    constexpr size_t kLimit = 2048;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char entry[3] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15], ' '};
        out.append(entry, 3);
        if (i % 16 == 15) out += "\r\n";
    }
    out += "\r\n";
    if (out.size() > kLimit) out.resize(kLimit);
    return out;
}

std::string DescribeCommand(uint8_t mtype, uint8_t cla, uint8_t ins, uint8_t, uint8_t p2) {
    const char* group = GroupText(mtype);
    if (!group) return Format("/未知MTYPE(0x%02X)功能", mtype) + "\r\n";
    std::string line = group;
    const CommandFamily* family = FindFamily(mtype, cla);
    if (!family) return line + Format("/未知CLA(0x%02X)功能", cla) + "\r\n";
    line += family->claText;
    const CommandInfo* command = FindCommand(mtype, cla, ins);
    if (!command || !command->text) return line + Format("/未知INS(0x%02X)功能", ins) + "\r\n";
    line += command->text;
    if (family->keyTypeInP2Ins && ins == family->keyTypeIns) {
        if (p2 < std::size(kKeyTypeTexts))
            line += kKeyTypeTexts[p2];
        else
            line +=
                Format(mtype == kMtypeFactory ? "/未知P2(0x%02X)公私钥类型" : "/未知P2(0x%02X)公钥类型", p2);
    }
    return line + "\r\n";
}

std::string LocalTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

}  // namespace nqx::link
