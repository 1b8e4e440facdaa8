/*
 * Writes the provider's diagnostic log. A relaxed atomic flag switches it on, and every line goes
 * through WriteCspLog, which can prefix a thread-and-time header and appends to the log file while
 * keeping the caller's last error. CspLogLine and CspLogDump return at once while the flag is
 * zero. CspLogResult logs a failing entry point's error code without changing it.
 */
#include "csp_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "files/log_file.h"
#include "text/hex_dump.h"
#include "text/record_field.h"
#include "text/utf8.h"

namespace nqx::csp {

namespace {

// Zero means off; any other value means on.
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
    // Saved and restored so that opening and appending to the file never change the error code the
    // caller reports.
    const DWORD savedError = ::GetLastError();
    const std::wstring path = nqx::files::LogFilePath(L"W7702ATL.LOG");
    if (!path.empty()) {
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
        nqx::files::AppendToFile(path, line);
    }
    ::SetLastError(savedError);
}

void CspLogLine(const char* format, ...) {
    if (!LogEnabled()) return;
    va_list args;
    va_start(args, format);
    // Text longer than 1023 bytes is cut off by vsnprintf, which always ends the buffer with a
    // zero.
    std::vector<char> text(1024);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    WriteCspLog(text.data(), true);
}

std::string FormatCspHexDump(const uint8_t* data, size_t length) {
    if (!data) return "\r\n";
    return nqx::text::HexDump({data, length}, {.lineBytes = 32, .groupBytes = 16, .maxBytes = kDumpLimit});
}

void CspLogDump(const uint8_t* data, size_t length) {
    if (!LogEnabled()) return;
    WriteCspLog(FormatCspHexDump(data, length).c_str(), false);
}

std::string LoggableWide(const wchar_t* text) {
    if (!text) return "(null)";
    // At most 256 bytes, never the first half of a character.
    const std::string utf8 = nqx::text::WideToUtf8(nqx::text::BoundedText(text, 1024));
    return std::string(nqx::text::Utf8PrefixWithin(utf8, 256));
}

BOOL CspLogResult(const char* name, BOOL ok) {
    if (!ok && LogEnabled()) {
        const DWORD code = ::GetLastError();
        // Read before logging and set again after, so the caller still sees the failing call's
        // code.
        CspLogLine("%s: FAIL: ErrCode: 0x%08lX\r\n", name, code);
        ::SetLastError(code);
    }
    return ok;
}

}  // namespace nqx::csp
