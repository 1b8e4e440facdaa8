// The apply's journal: the files it moves, written whole and flushed before the first move (the
// folders it creates are marked on disk, one by one, before each is made). It lies in the person's own folder
// beside the data folder, so a start reads it as outside input: a line that is not a plain relative path
// below the data folder makes the whole journal corrupt, and the apply then trusts only what the disk itself
// holds.
#pragma once

#include <string>
#include <vector>

namespace nqx::client::import {

struct Journal {
    std::vector<std::wstring> files;  // relative to the data folder, in the order they move
};

// Written to partial, flushed, then renamed to path: after a power cut the journal is whole or
// absent.
bool WriteJournal(const std::wstring& path, const std::wstring& partial, const Journal& journal);

enum class JournalRead {
    kValid,
    kCorrupt,     // empty, cut short, or a line that is not a file's plain path below the data folder
    kUnreadable,  // the file cannot be read at all
};
JournalRead ReadJournal(const std::wstring& path, Journal* journal);

// A relative path of segments joined by the platform's separator, each a name a file may carry
// inside the folder: no "..", drive, root, stream, device name or empty segment.
bool IsPlainRelativePath(const std::wstring& path);

}  // namespace nqx::client::import
