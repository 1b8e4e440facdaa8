// Win32 side of the file operations: wide API only.
#include "files/file_io.h"

#include <algorithm>

#include "win/handles.h"

namespace nqx::files {

using nqx::win::UniqueFind;

uint32_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

// Any failure to read the attributes, not only a missing path, reads as absent.
bool PathExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::wstring& path) {
    // The observer hears of the step before the disk changes, so a crash test that ends here finds
    // the file still in place.
    detail::DiskStep("delete");
    return ::DeleteFileW(path.c_str()) != FALSE;
}

bool RemoveEmptyFolder(const std::wstring& path) {
    detail::DiskStep("delete");
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

bool RenameFolder(const std::wstring& from, const std::wstring& to) {
    detail::DiskStep("rename");
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists, and without
    // MOVEFILE_COPY_ALLOWED it cannot cross volumes; write-through returns once the move is on
    // disk.
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool RenameFile(const std::wstring& from, const std::wstring& to) {
    detail::DiskStep("rename");
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool RenameFileReplacing(const std::wstring& from, const std::wstring& to) {
    detail::DiskStep("rename");
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           FALSE;
}

bool IsFileHeld(const std::wstring& path) {
    // Asking for delete access is refused while another handle does not share it.
    UniqueNativeFile probe(::CreateFileW(path.c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only a sharing violation counts as held; a missing file or refused access gives false, and a
    // probe that opened is closed by its owner.
    return !probe && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool CreateFolder(const std::wstring& path) {
    detail::DiskStep("folder");
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    // CreateDirectoryW fails on an existing path; the call still succeeds when that path is a
    // folder, while a file of that name gives false.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FindMatches(const std::wstring& pattern, std::vector<FolderMatch>* out) {
    out->clear();
    WIN32_FIND_DATAW data;
    UniqueFind find(::FindFirstFileW(pattern.c_str(), &data));
    if (!find) return false;
    do {
        const std::wstring_view name = data.cFileName;
        // In a do-while, continue jumps to the FindNextFileW condition, so skipping a dot entry
        // still moves on.
        if (name == L"." || name == L"..") continue;
        out->push_back({std::wstring(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find.get(), &data));
    // The loop also ends on a real error; only ERROR_NO_MORE_FILES marks a complete listing.
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}

bool GetPathStamp(const std::wstring& path, PathStamp* out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    FILETIME local;
    WORD dosDate = 0, dosTime = 0;
    // DOS dates run from 1980 to 2107; a file stamped outside them is still packed, as of 1980.
    if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !::FileTimeToDosDateTime(&local, &dosDate, &dosTime)) {
        // Date word: month 1 in bits 5-8, day 1 in bits 0-4, year offset 0, so 1 January 1980;
        // time 0 is midnight.
        dosDate = (1 << 5) | 1;
        dosTime = 0;
    }
    out->attributes = data.dwFileAttributes;
    out->dosDateTime = uint32_t(dosDate) << 16 | dosTime;
    out->isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

bool FileLock::Acquire(const std::wstring& path) {
    // OPEN_ALWAYS creates the lock file when missing, and full sharing lets every other locker
    // open its own handle and then wait on the lock.
    file_.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!file_) return false;
    OVERLAPPED whole{};
    // A zeroed OVERLAPPED starts the range at offset 0 and MAXDWORD twice gives the largest
    // length, so the whole file is locked; without LOCKFILE_FAIL_IMMEDIATELY the call waits.
    if (!::LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        file_.reset();
        return false;
    }
    return true;  // closing the handle releases the lock
}

bool InputFile::Open(const std::wstring& path) {
    // Leaving out FILE_SHARE_WRITE makes this open fail while another handle has write access, and
    // keeps later writers out.
    file_.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_.valid();
}

bool InputFile::Read(void* buffer, size_t size, size_t* got) {
    DWORD read = 0;
    // ReadFile takes a DWORD count, so a request is capped at 1 GiB and may return fewer bytes
    // than asked; callers read again until *got is 0.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::ReadFile(file_.get(), buffer, want, &read, nullptr)) return false;
    *got = read;
    return true;
}

bool OutputFile::Create(const std::wstring& path, Mode mode, bool* existed) {
    detail::DiskStep("create");
    // Share mode 0 keeps every other open out until Close; CREATE_ALWAYS empties an existing file,
    // CREATE_NEW fails on one.
    file_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                              mode == Mode::kNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE,
                              nullptr));
    if (existed) *existed = !file_ && ::GetLastError() == ERROR_FILE_EXISTS;
    return file_.valid();
}

bool OutputFile::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        DWORD written = 0;
        // At most 1 GiB per call: 3 GiB goes out as three writes, each advancing by what WriteFile
        // reports.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        detail::DiskStep("write");
        // A write of zero bytes counts as failure, else the loop would make no progress.
        if (!::WriteFile(file_.get(), bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool OutputFile::SetDosTime(uint32_t dosDateTime) {
    FILETIME local, utc;
    // The DOS value holds local time, so it is converted to UTC before it is stored.
    if (!::DosDateTimeToFileTime(WORD(dosDateTime >> 16), WORD(dosDateTime), &local) ||
        !::LocalFileTimeToFileTime(&local, &utc))
        return false;
    return ::SetFileTime(file_.get(), &utc, &utc, &utc) != FALSE;
}

bool OutputFile::Close() {
    if (!file_) return false;
    detail::DiskStep("flush");
    const bool flushed = ::FlushFileBuffers(file_.get()) != FALSE;
    // release() hands the handle over so the owner does not close it again; a failed flush still
    // closes it.
    return ::CloseHandle(file_.release()) != FALSE && flushed;
}

}  // namespace nqx::files
