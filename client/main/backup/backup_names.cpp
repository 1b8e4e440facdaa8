/*
 * Turns a local time into a backup file's timestamp name and into the name and note of an
 * automatic backup, and decides whether a file name read from the index may be joined to the data
 * folder. The stamp and the note's date both go through one snprintf helper. The name check
 * rejects, in turn, by length, extension, characters, dots, the index's own name and device names.
 */
#include "backup/backup_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "backup/backup_record.h"
#include "files/file_io.h"
#include "text/utf8.h"

namespace nqx::client {

using namespace nqx::text;
namespace {

// With four-digit years the stamp is 14 characters plus its terminator, far below 64; snprintf
// cuts a wider result rather than overrunning the buffer.
std::string Format(const char* format, const LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string BackupTimeStamp(const LocalTime& time) {
    return Format("%04d%02d%02d%02d%02d%02d", time);
}

std::string BackupFileNameFor(const LocalTime& time) {
    return BackupTimeStamp(time) + ".auv";
}

bool IsPlainBackupFileName(std::string_view name) {
    constexpr std::string_view kExtension = ".auv";
    // The record's field holds at most 31 bytes and its terminator.
    if (name.size() <= kExtension.size() || name.size() >= sizeof(tagBACKUPRECORD::fileName)) return false;
    if (!EqualsIgnoringCase(name.substr(name.size() - kExtension.size()), kExtension)) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters, DEL and every non-ASCII byte are refused, along with the characters
        // Windows bars from file names, so no separator or drive colon can pass.
        if (u < 0x20 || u >= 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    }
    const std::string_view stem = name.substr(0, name.size() - kExtension.size());
    // Any "..", not only a whole segment, is refused: "a..b.auv" fails here too.
    if (name.find("..") != std::string_view::npos) return false;
    // The stem has at least one byte because the length check needs more than the extension, so
    // front and back are safe to read.
    if (stem.front() == '.' || stem.back() == '.' || stem.back() == ' ') return false;
    if (EqualsIgnoringCase(name, "_backup.auv")) return false;
    return !nqx::files::IsDeviceNameSegment(Utf8ToWide(name));
}

// The name is a fixed prefix followed by the stamp; the note puts the same time after a CRLF, with
// slashes between date parts and colons between time parts.
BackupTexts AutomaticBackupTexts(const LocalTime& time) {
    return {
        L"备份" + Utf8ToWide(BackupTimeStamp(time)),
        L"由定时备份生成的自动备份。\r\n备份于" + Utf8ToWide(Format("%04d/%02d/%02d %02d:%02d:%02d", time))};
}

}  // namespace nqx::client
