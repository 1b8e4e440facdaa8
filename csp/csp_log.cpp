#include "csp_log.h"

#include <shlobj.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace nqx::csp {

namespace {

std::atomic<uint32_t> g_verbose{0};

constexpr size_t kDumpLimit = 2048;

}  // namespace

bool LogEnabled() {
    return g_verbose.load(std::memory_order_relaxed) != 0;
}

void SetLogVerbose(uint32_t value) {
    g_verbose.store(value, std::memory_order_relaxed);
}

void WriteCspLog(const char* text, bool header) {
    const DWORD savedError = ::GetLastError();
    wchar_t folder[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, folder))) {
        std::wstring path = std::wstring(folder) + L"\\W7702ATL.LOG";
        HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::string line;
            if (header) {
                SYSTEMTIME now;
                ::GetLocalTime(&now);
                char head[96];
                std::snprintf(head, sizeof head, "%d bits:Thread: 0x%08lX | %02d/%02d %02d:%02d:%02d | ",
                              int(sizeof(void*) * 8), ::GetCurrentThreadId(), now.wMonth, now.wDay, now.wHour,
                              now.wMinute, now.wSecond);
                line = head;
            }
            line += text;
            DWORD written = 0;
            ::WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
            ::CloseHandle(file);
        }
    }
    ::SetLastError(savedError);
}

void CspLogLine(const char* format, ...) {
    if (!LogEnabled()) return;
    va_list args;
    va_start(args, format);
    std::vector<char> text(1024);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    WriteCspLog(text.data(), true);
}

std::string FormatCspHexDump(const uint8_t* data, size_t length) {
    if (!data || length == 0) return "\r\n";
    std::string out;
    const size_t n = length < kDumpLimit ? length : kDumpLimit;
    out.reserve(n * 3 + n / 8 + 2);
    for (size_t i = 0; i < n; ++i) {
        if (i != 0 && i % 32 == 0) {
            out += "\r\n";
        } else if (i != 0 && i % 16 == 0) {
            out += "  ";
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", data[i]);
        out += hex;
    }
    out += "\r\n";
    return out;
}

void CspLogDump(const uint8_t* data, size_t length) {
    if (!LogEnabled()) return;
    WriteCspLog(FormatCspHexDump(data, length).c_str(), false);
}

std::string LoggableWide(const wchar_t* text) {
    if (!text) return "(null)";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "(unreadable)";
    std::string out(size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    if (out.size() > 256) out.resize(256);
    return out;
}

BOOL CspLogResult(const char* name, BOOL ok) {
    if (!ok && LogEnabled()) {
        const DWORD code = ::GetLastError();
        CspLogLine("%s: FAIL: ErrCode: 0x%08lX\r\n", name, code);
        ::SetLastError(code);
    }
    return ok;
}

}  // namespace nqx::csp
