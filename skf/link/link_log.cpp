/*
 * Produces the link log's lines and writes them. An on/off flag is seeded from the environment,
 * and the log file path is either a test override or the Documents log file. Helpers format the
 * thread prefix, hex dumps, command descriptions and local timestamps. WriteLinkLog looks up the
 * path on every call, so a test path set later applies to the very next line. WriteLinkLog does
 * not check the flag; LinkLogEnabled is a separate query.
 */
#include "link/link_log.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "files/log_file.h"
#include "link/command_table.h"
#include "text/hex_dump.h"
#include "text/utf8.h"

namespace nqx::link {
namespace {

// Read once, during static initialisation: only a value whose first character is '1' turns logging
// on, so "true" or "yes" leave it off. Later changes go through SetLinkLogEnabled, not the
// environment.
std::atomic<bool> g_logOn{[] {
    const char* v = std::getenv("NQX_SKF_LOG");
    return v && v[0] == '1';
}()};

// Function-local statics, so the mutex and the path exist whenever they are first used, even from
// other static initialisers.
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
    // pthread_t is cast through uintptr_t and cut to 32 bits, so on POSIX the value only tells log
    // lines apart.
    return uint32_t(uintptr_t(pthread_self()));
#endif
}

// The result is cut to 63 characters, and the format must take exactly one unsigned argument.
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
        // The path is copied out while the lock is held, so a concurrent SetLinkLogPathForTesting
        // cannot change it mid-read.
        if (!TestPath().empty()) return TestPath();
    }
    return nqx::text::WideToUtf8(nqx::files::LogFilePath(L"W7702ATL.LOG"));
}

void WriteLinkLog(const std::string& text, bool withThreadPrefix) {
    const std::string path = LinkLogPath();
    // An empty path (Documents folder unknown) drops the line silently.
    if (path.empty()) return;
    const std::string line = withThreadPrefix ? Format("Thread: 0x%08X | ", CurrentThreadId()) + text : text;
    nqx::files::AppendToFile(nqx::text::Utf8ToWide(path), line);
}

std::string FormatHexDump(std::span<const uint8_t> bytes) {
    return nqx::text::HexDump(bytes, {.lineBytes = 16, .breakAfterFullLine = true, .maxChars = 2048});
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
    // Only for the family's key-type instruction, P2 indexes kKeyTypeTexts; a P2 past the table's
    // end gets a fallback naming the byte, worded differently for the factory MTYPE.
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
    // These per-call variants fill the caller's tm, unlike std::localtime's shared buffer.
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
