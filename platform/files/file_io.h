// File operations over wide paths: Win32's wide API on Windows, POSIX on the host (paths there are
// UTF-8 on disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_resource.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace nqx::files {

#ifdef _WIN32
inline constexpr wchar_t kPathSeparator = L'\\';
#else
inline constexpr wchar_t kPathSeparator = L'/';
#endif

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

// Whether Windows opens a path segment as a device whatever folder it lies in: "CON", "aux.txt",
// "NUL .auv", "com1. ." (the part before the first dot, once trailing dots and spaces are gone).
bool IsDeviceNameSegment(std::wstring_view segment);

// The longest path segment (a file or folder name) the file system takes, in UTF-16 units.
inline constexpr size_t kMaxPathSegment = 255;

enum class ReadStatus { kOk, kMissing, kFailed };
// Reads at most maxBytes; what lies beyond is left unread.
ReadStatus ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* out, size_t maxBytes = SIZE_MAX);
// The whole file, or nullopt when it is missing, unreadable or larger than maxBytes.
std::optional<std::vector<uint8_t>> ReadFileBounded(const std::wstring& path, size_t maxBytes);

enum class WriteStatus { kOk, kExists, kCannotCreate, kShortWrite };
// Creates a file that must not exist yet and writes all bytes to disk: written beside it first and
// renamed into place only when whole (never over a file that appeared meanwhile), so that no
// half-written file ever carries the name.
WriteStatus CreateNewFile(const std::wstring& path, std::span<const uint8_t> bytes);
// Writes a sibling temporary file, flushes it and renames it over path, so that path holds either
// the old or the new content, never a mixture. The temporary file's name is new for every call
// (process id and a counter, created only when absent), so two writers never share one.
WriteStatus ReplaceFileAtomically(const std::wstring& path, std::span<const uint8_t> bytes);

bool PathExists(const std::wstring& path);
bool RemoveFile(const std::wstring& path);
// Fails when to exists.
bool RenameFile(const std::wstring& from, const std::wstring& to);
bool RenameFileReplacing(const std::wstring& from, const std::wstring& to);
// An existing folder is fine.
bool CreateFolder(const std::wstring& path);
// Only an empty folder goes.
bool RemoveEmptyFolder(const std::wstring& path);
// A folder with all it holds, on the same volume; fails when to exists.
bool RenameFolder(const std::wstring& from, const std::wstring& to);
// Whether a rename or delete of the file would be refused now: another handle holds it open without
// sharing delete (on the host nothing holds a file that way). A check only; the rename may still fail.
bool IsFileHeld(const std::wstring& path);

struct FolderMatch {
    std::wstring name;
    bool isFolder = false;
};
// The entries a search pattern matches, without "." and "..": on Windows any FindFirstFile
// pattern; on the host a folder followed by "/*", or a single path. False when the search fails.
bool FindMatches(const std::wstring& pattern, std::vector<FolderMatch>* out);

struct PathStamp {
    uint32_t attributes = 0;   // Win32 file attributes (the host maps folder, read-only, archive)
    uint32_t dosDateTime = 0;  // last write, local time, DOS date in the high word
    bool isFolder = false;
};
bool GetPathStamp(const std::wstring& path, PathStamp* out);

uint32_t CurrentProcessId();

// Crash tests only: an observer told before each step that changes the disk ("create", "write",
// "flush", "rename", "delete", "folder"), so that a test can end the process at exactly that step
// and look at what is left. Nothing in the product sets one.
using DiskStepObserver = void (*)(const char* step);
void SetDiskStepObserver(DiskStepObserver observer);
namespace detail {
void DiskStep(const char* step);
}

#ifdef _WIN32
using NativeFile = HANDLE;
namespace detail {
inline void CloseNativeFile(HANDLE h) {
    ::CloseHandle(h);
}
}  // namespace detail
using UniqueNativeFile = UniqueResource<HANDLE, detail::CloseNativeFile, -1>;
#else
using NativeFile = int;
namespace detail {
void CloseNativeFile(int fd);
}
using UniqueNativeFile = UniqueResource<int, detail::CloseNativeFile, -1>;
#endif

// An exclusive lock held on a lock file while the owner lives: it excludes other threads of this
// process and other processes alike (one open handle each, locked as a whole). The file is created
// when missing and never deleted, so that every locker locks the same file.
class FileLock {
public:
    // Waits until the lock is free; false when the file cannot be opened or locked.
    bool Acquire(const std::wstring& path);

private:
    UniqueNativeFile file_;
};

// Sequential reads of an existing file (shared read; it may be renamed over while open).
class InputFile {
public:
    bool Open(const std::wstring& path);
    // False on a read error; *got is 0 at the end of the file.
    bool Read(void* buffer, size_t size, size_t* got);

private:
    UniqueNativeFile file_;
};

// Writes a file, not shared while it is open.
class OutputFile {
public:
    enum class Mode { kAlways, kNew };
    // *existed tells a kNew create that failed because the file was there already.
    bool Create(const std::wstring& path, Mode mode, bool* existed = nullptr);
    // False unless every byte was written.
    bool Write(const void* data, size_t size);
    // Creation, access and write time from a DOS date and time taken as local time.
    bool SetDosTime(uint32_t dosDateTime);
    // Flushes and closes; false when either fails.
    bool Close();

private:
    UniqueNativeFile file_;
};

}  // namespace nqx::files
