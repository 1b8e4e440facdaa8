/*
 * Rewrites an INI file by reading it whole, decoding it as UTF-16 or ANSI by its first two bytes,
 * splitting it into lines, setting each entry in turn and replacing the file with the re-encoded
 * result. SetValue finds a section by its header line and a key by the text before its first '=',
 * both compared ordinally without regard to case. A process-wide mutex makes the read, change and
 * replace one step for writers in this process.
 */
#include "files/profile_file.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "files/file_io.h"
#include "text/code_page.h"

namespace nqx::files {
namespace {

// Files above 1 MiB are refused rather than rewritten.
constexpr size_t kMaxProfileFile = 1 << 20;

std::wstring_view Trimmed(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.remove_suffix(1);
    return s;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        // A final line break adds no empty line: a, CR LF, b, LF splits into "a" and "b", and
        // empty text gives no lines.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// "[name]" (blanks around allowed) gives the name.
bool SectionOf(std::wstring_view line, std::wstring_view* name) {
    line = Trimmed(line);
    if (line.size() < 2 || line.front() != L'[') return false;
    const size_t close = line.find(L']');
    if (close == std::wstring_view::npos) return false;
    *name = Trimmed(line.substr(1, close - 1));
    return true;
}

bool KeyOf(std::wstring_view line, std::wstring_view* key) {
    const size_t equals = line.find(L'=');
    // Only the text before the first '=' is the key; the value is not looked at.
    if (equals == std::wstring_view::npos) return false;
    *key = Trimmed(line.substr(0, equals));
    return true;
}

bool HasLineBreak(std::wstring_view s) {
    return s.find_first_of(L"\r\n") != std::wstring_view::npos;
}

// Sets key=value in [section] among the file's lines.
void SetValue(std::vector<std::wstring>& lines, const ProfileEntry& e) {
    const std::wstring entry = std::wstring(e.key) + L"=" + std::wstring(e.value);
    bool inSection = false, done = false;
    size_t insertAt = lines.size();  // after the section's last key
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::wstring_view name;
        if (SectionOf(lines[i], &name)) {
            // Only the first section with the name is used: the next header ends the search.
            if (inSection) break;
            inSection = SameName(name, e.section);
            if (inSection) insertAt = i + 1;
            continue;
        }
        if (!inSection) continue;
        std::wstring_view existing;
        if (KeyOf(lines[i], &existing)) {
            if (SameName(existing, e.key)) {
                lines[i] = entry;
                done = true;
            }
            // insertAt follows the last key line, so a blank or comment line closing the section
            // stays after a new key.
            insertAt = i + 1;
        }
    }
    if (!done) {
        // The section was found: insert after its last key, or after its header; otherwise a new
        // section goes at the end.
        if (inSection || insertAt < lines.size()) {
            lines.insert(lines.begin() + std::ptrdiff_t(insertAt), entry);
        } else {
            lines.push_back(L"[" + std::wstring(e.section) + L"]");
            lines.push_back(entry);
        }
    }
}

}  // namespace

bool WriteProfileValue(const std::wstring& path, std::wstring_view section, std::wstring_view key,
                       std::wstring_view value) {
    const ProfileEntry entry{section, key, value};
    return WriteProfileValues(path, {&entry, 1});
}

bool WriteProfileValues(const std::wstring& path, std::span<const ProfileEntry> entries) {
    for (const ProfileEntry& e : entries) {
        // Empty names are refused as well.
        if (e.section.empty() || e.key.empty() || HasLineBreak(e.section) || HasLineBreak(e.key) ||
            HasLineBreak(e.value))
            return false;
    }
    // Two writers of one process must not each read the old file and lose the other's change.
    static std::mutex writers;
    std::lock_guard lock(writers);

    std::vector<uint8_t> bytes;
    // One byte past the limit is read, so a larger file shows as 1 MiB + 1 bytes and is refused; a
    // missing file gives no bytes and is written as ANSI.
    const ReadStatus read = ReadWholeFile(path, &bytes, kMaxProfileFile + 1);
    if (read == ReadStatus::kFailed || bytes.size() > kMaxProfileFile) return false;
    const bool wide = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    std::wstring text;
    if (wide) {
        // The two mark bytes are skipped and an odd last byte is dropped: 7 bytes give 2 units.
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
    } else {
        text = nqx::text::CodePageToWide(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    std::vector<std::wstring> lines = SplitLines(text);
    for (const ProfileEntry& e : entries) SetValue(lines, e);

    std::wstring out;
    // Each line, the last one too, ends in CR LF.
    for (const std::wstring& line : lines) out += line + L"\r\n";
    std::vector<uint8_t> encoded;
    if (wide) {
        encoded = {0xFF, 0xFE};
        const auto* p = reinterpret_cast<const uint8_t*>(out.data());
        encoded.insert(encoded.end(), p, p + out.size() * sizeof(wchar_t));
    } else {
        const std::string narrow = nqx::text::WideToCodePage(out);
        encoded.assign(narrow.begin(), narrow.end());
    }
    return ReplaceFileAtomically(path, encoded) == WriteStatus::kOk;
}

}  // namespace nqx::files
