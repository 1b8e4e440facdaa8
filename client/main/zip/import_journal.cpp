#include "zip/import_journal.h"

#include <optional>
#include <string_view>

#include "files/file_io.h"
#include "text/utf8.h"
#include "zip/entry_names.h"
#include "zip/zip_utilities.h"

namespace nqx::client::import {
namespace {

// Bounds the journal's read: the archive's own bounds on its entries, with room for long names.
constexpr size_t kMaxJournalBytes = size_t(kMaxImportEntries) * 4 * nqx::files::kMaxPathSegment * 4;

bool HasControlCharacter(std::wstring_view text) {
    for (const wchar_t c : text)
        if (c < 0x20) return true;
    return false;
}

}  // namespace

bool IsPlainRelativePath(const std::wstring& path) {
    if (path.empty() || HasControlCharacter(path)) return false;
    const EntryPath resolved = ResolveEntryName(path);
    if (resolved.check != EntryNameCheck::kOk || resolved.file.empty()) return false;
    // Only the platform's separator, no empty or "." segments: the path must be exactly its
    // segments joined again.
    std::wstring joined;
    for (const std::wstring& folder : resolved.folders) joined += folder + nqx::files::kPathSeparator;
    joined += resolved.file;
    for (const std::wstring& segment : resolved.folders)
        if (segment.size() > nqx::files::kMaxPathSegment) return false;
    return resolved.file.size() <= nqx::files::kMaxPathSegment && joined == path;
}

bool WriteJournal(const std::wstring& path, const std::wstring& partial, const Journal& journal) {
    std::string text;
    for (const std::wstring& file : journal.files) text += nqx::text::WideToUtf8(file) + '\n';
    // A fixed partial name, not AtomicFileWriter's unique one: a write cut by a crash leaves that
    // name, which the next start knows and removes.
    bool written = false;
    {
        nqx::files::OutputFile out;
        // Close flushes: the rename below must never carry a name over bytes still in a cache.
        written = out.Create(partial, nqx::files::OutputFile::Mode::kAlways) &&
                  out.Write(text.data(), text.size()) && out.Close();
    }
    if (written && nqx::files::RenameFile(partial, path)) return true;
    nqx::files::RemoveFile(partial);
    return false;
}

JournalRead ReadJournal(const std::wstring& path, Journal* journal) {
    *journal = {};
    Journal read;
    const auto bytes = nqx::files::ReadFileBounded(path, kMaxJournalBytes);
    if (!bytes) return JournalRead::kUnreadable;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Every line ends in a line feed: a journal without one at its end was cut short.
    if (text.empty() || text.back() != '\n') return JournalRead::kCorrupt;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        std::optional<std::wstring> decoded = nqx::text::Utf8ToWideStrict(line);
        if (!decoded) return JournalRead::kCorrupt;
        if (!IsPlainRelativePath(*decoded)) return JournalRead::kCorrupt;
        read.files.push_back(std::move(*decoded));
        start = end + 1;
    }
    *journal = std::move(read);
    return JournalRead::kValid;
}

}  // namespace nqx::client::import
