// The operations built from the platform's primitives, the same on every platform.
#include "files/file_io.h"

#include "files/atomic_writer.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cwchar>
#include <iterator>

namespace nqx::files {

// Adds one separator only when folder is non-empty and does not already end in either slash, so an
// empty folder gives name alone. Example: "a/" and "b" give "a/b".
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.push_back(kPathSeparator);
    path.append(name);
    return path;
}

namespace {

// Only A-Z are folded, and other characters compare exactly, so the result does not depend on
// locale.
bool EqualsAsciiIgnoringCase(std::wstring_view a, std::wstring_view b) {
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

std::wstring_view TrimTrailing(std::wstring_view text, std::wstring_view characters) {
    const size_t last = text.find_last_not_of(characters);
    return last == std::wstring_view::npos ? std::wstring_view() : text.substr(0, last + 1);
}

}  // namespace

bool IsDeviceNameSegment(std::wstring_view segment) {
    // Trailing dots and spaces are dropped, then everything from the first dot, then any spaces
    // before it. Example: "com1 .txt. " becomes "com1 .txt", then "com1 ", then "com1", which is a
    // device name.
    std::wstring_view stem = TrimTrailing(segment, L". ");
    stem = TrimTrailing(stem.substr(0, stem.find(L'.')), L" ");
    static constexpr std::array<std::wstring_view, 6> kNamed = {L"CON", L"PRN",    L"AUX",
                                                                L"NUL", L"CONIN$", L"CONOUT$"};
    for (std::wstring_view device : kNamed) {
        if (EqualsAsciiIgnoringCase(stem, device)) return true;
    }
    // COM and LPT with a digit, the superscript digits one to three included.
    if (stem.size() != 4) return false;
    const std::wstring_view prefix = stem.substr(0, 3);
    if (!EqualsAsciiIgnoringCase(prefix, L"COM") && !EqualsAsciiIgnoringCase(prefix, L"LPT")) return false;
    const wchar_t digit = stem[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// Reads in 16 KiB chunks up to maxBytes; a longer file is cut at maxBytes and still gives kOk. A
// failed open gives kMissing only when the path does not exist.
ReadStatus ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* out, size_t maxBytes) {
    out->clear();
    InputFile file;
    if (!file.Open(path)) return PathExists(path) ? ReadStatus::kFailed : ReadStatus::kMissing;
    uint8_t chunk[16384];
    while (out->size() < maxBytes) {
        size_t got = 0;
        if (!file.Read(chunk, std::min(sizeof chunk, maxBytes - out->size()), &got))
            return ReadStatus::kFailed;
        if (got == 0) break;
        out->insert(out->end(), chunk, chunk + got);
    }
    return ReadStatus::kOk;
}

std::optional<std::vector<uint8_t>> ReadFileBounded(const std::wstring& path, size_t maxBytes) {
    std::vector<uint8_t> bytes;
    // Reads one byte past the limit, so a file longer than maxBytes shows up as bytes.size() >
    // maxBytes. SIZE_MAX is kept as it is, because adding 1 would wrap to 0. Example: with
    // maxBytes 10, an 11-byte file gives nullopt.
    const size_t probe = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
    if (ReadWholeFile(path, &bytes, probe) != ReadStatus::kOk || bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

namespace {
std::atomic<DiskStepObserver> g_diskStepObserver{nullptr};
}  // namespace

void SetDiskStepObserver(DiskStepObserver observer) {
    g_diskStepObserver = observer;
}

// Passes the step's name to the observer set by SetDiskStepObserver, and does nothing when none is
// set.
void detail::DiskStep(const char* step) {
    if (const DiskStepObserver observer = g_diskStepObserver.load()) observer(step);
}

WriteStatus CreateNewFile(const std::wstring& path, std::span<const uint8_t> bytes) {
    // The file appears under its name only once it is whole: a write cut at any step leaves no
    // half-written file there.
    if (PathExists(path)) return WriteStatus::kExists;
    AtomicFileWriter writer;
    if (!writer.Open(path)) return WriteStatus::kCannotCreate;
    // The result is not needed here: a failed write marks the writer, and the commit then returns
    // kShortWrite.
    writer.Write(bytes);
    return writer.CommitAsNew();
}

// Creates or replaces path; the old content stays whenever any step fails.
WriteStatus ReplaceFileAtomically(const std::wstring& path, std::span<const uint8_t> bytes) {
    AtomicFileWriter writer;
    if (!writer.Open(path)) return WriteStatus::kCannotCreate;
    writer.Write(bytes);
    return writer.Commit();
}

}  // namespace nqx::files
