// The operations built from the platform's primitives, the same on every platform.
#include "files/file_io.h"

#include <algorithm>
#include <atomic>

namespace nqx::files {

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.push_back(kPathSeparator);
    path.append(name);
    return path;
}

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
    const size_t probe = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
    if (ReadWholeFile(path, &bytes, probe) != ReadStatus::kOk || bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

namespace {

WriteStatus WriteAndClose(OutputFile* file, const std::wstring& path, std::span<const uint8_t> bytes) {
    const bool written = file->Write(bytes.data(), bytes.size());
    if (!file->Close() || !written) {
        RemoveFile(path);
        return WriteStatus::kShortWrite;
    }
    return WriteStatus::kOk;
}

}  // namespace

WriteStatus CreateNewFile(const std::wstring& path, std::span<const uint8_t> bytes) {
    OutputFile file;
    bool existed = false;
    if (!file.Create(path, OutputFile::Mode::kNew, &existed))
        return existed ? WriteStatus::kExists : WriteStatus::kCannotCreate;
    return WriteAndClose(&file, path, bytes);
}

WriteStatus ReplaceFileAtomically(const std::wstring& path, std::span<const uint8_t> bytes) {
    static std::atomic<uint32_t> serial{0};
    const std::wstring stem = path + L"." + std::to_wstring(CurrentProcessId()) + L"-";
    std::wstring temporary;
    OutputFile file;
    // A name another writer holds (or a stale one from a crash) is skipped, never reused.
    for (int attempt = 0;; ++attempt) {
        temporary = stem + std::to_wstring(serial++) + L".tmp";
        bool existed = false;
        if (file.Create(temporary, OutputFile::Mode::kNew, &existed)) break;
        if (!existed || attempt == 100) return WriteStatus::kCannotCreate;
    }
    const WriteStatus status = WriteAndClose(&file, temporary, bytes);
    if (status != WriteStatus::kOk) return status;
    if (!RenameFileReplacing(temporary, path)) {
        RemoveFile(temporary);
        return WriteStatus::kCannotCreate;
    }
    return WriteStatus::kOk;
}

}  // namespace nqx::files
