// Host side of the file operations, so that the code above them runs under the sanitizers too.
// Wide paths are UTF-8 on disk.
#include "files/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <ctime>

#include "text/utf8.h"

namespace nqx::files {
namespace {

using text::Utf8ToWide;
using text::WideToUtf8;

std::string Native(const std::wstring& path) {
    return WideToUtf8(path);
}

constexpr mode_t kOwnerFileMode = 0600;
constexpr mode_t kOwnerFolderMode = 0700;

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeFolder = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

uint32_t DosDateTime(time_t t) {
    std::tm tm{};
    // DOS dates run from 1980 to 2107; a file stamped outside them is still packed, as of 1980.
    if (!localtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 207) return (1 << 21) | (1 << 16);
    const uint32_t date =
        uint32_t(tm.tm_year - 80) << 9 | uint32_t(tm.tm_mon + 1) << 5 | uint32_t(tm.tm_mday);
    const uint32_t time = uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
    return date << 16 | time;
}

}  // namespace

namespace detail {
void CloseNativeFile(int fd) {
    ::close(fd);
}
}  // namespace detail

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

bool FileLock::Acquire(const std::wstring& path) {
    file_.reset(::open(Native(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file_) return false;
    // flock() belongs to the open file, so two threads with their own opens exclude each other too.
    int rc;
    do {
        rc = ::flock(file_.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) file_.reset();
    return rc == 0;
}

bool PathExists(const std::wstring& path) {
    struct stat st;
    return ::lstat(Native(path).c_str(), &st) == 0;
}

bool RemoveFile(const std::wstring& path) {
    detail::DiskStep("delete");
    return ::unlink(Native(path).c_str()) == 0;
}

bool RemoveEmptyFolder(const std::wstring& path) {
    detail::DiskStep("delete");
    return ::rmdir(Native(path).c_str()) == 0;
}

bool RenameFolder(const std::wstring& from, const std::wstring& to) {
    detail::DiskStep("rename");
    // rename() would replace an empty folder at to.
    return ::renameat2(AT_FDCWD, Native(from).c_str(), AT_FDCWD, Native(to).c_str(), RENAME_NOREPLACE) == 0;
}

bool RenameFile(const std::wstring& from, const std::wstring& to) {
    detail::DiskStep("rename");
    // link() refuses an existing target, which rename() would replace.
    const std::string source = Native(from);
    if (::link(source.c_str(), Native(to).c_str()) != 0) return false;
    return ::unlink(source.c_str()) == 0;
}

bool RenameFileReplacing(const std::wstring& from, const std::wstring& to) {
    detail::DiskStep("rename");
    return ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool IsFileHeld(const std::wstring&) {
    return false;
}

bool CreateFolder(const std::wstring& path) {
    detail::DiskStep("folder");
    const std::string native = Native(path);
    // What this project writes on the host (the virtual token's keys among it) is its user's alone,
    // as a Windows profile's folders are. The umask may only take bits away from 0700, so the folder
    // is private as made; the mode is set again for the owner's own bits, and a file system that
    // refuses that still holds the folder made.
    if (::mkdir(native.c_str(), kOwnerFolderMode) == 0) {
        ::chmod(native.c_str(), kOwnerFolderMode);
        return true;
    }
    struct stat st;
    return errno == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FindMatches(const std::wstring& pattern, std::vector<FolderMatch>* out) {
    out->clear();
    const size_t cut = pattern.find_last_of(L'/');
    const std::wstring last = cut == std::wstring::npos ? pattern : pattern.substr(cut + 1);
    if (last != L"*") {
        PathStamp stamp;
        if (!GetPathStamp(pattern, &stamp)) return false;
        out->push_back({last, stamp.isFolder});
        return true;
    }
    const std::wstring folder = pattern.substr(0, cut);
    DIR* dir = ::opendir(Native(folder).c_str());
    if (!dir) return false;
    const ScopeExit closeDir([dir] { ::closedir(dir); });
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::wstring wide = Utf8ToWide(name);
        PathStamp stamp;
        if (!GetPathStamp(JoinPath(folder, wide), &stamp)) return false;
        out->push_back({wide, stamp.isFolder});
    }
    // FindFirstFile lists NTFS folders in name order; keep archives reproducible here too.
    std::sort(out->begin(), out->end(),
              [](const FolderMatch& a, const FolderMatch& b) { return a.name < b.name; });
    return true;
}

bool GetPathStamp(const std::wstring& path, PathStamp* out) {
    struct stat st;
    if (::stat(Native(path).c_str(), &st) != 0) return false;
    out->isFolder = S_ISDIR(st.st_mode);
    out->attributes = out->isFolder ? kAttributeFolder : kAttributeArchive;
    if (!(st.st_mode & S_IWUSR)) out->attributes |= kAttributeReadOnly;
    out->dosDateTime = DosDateTime(st.st_mtime);
    return true;
}

bool InputFile::Open(const std::wstring& path) {
    file_.reset(::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC));
    return file_.valid();
}

bool InputFile::Read(void* buffer, size_t size, size_t* got) {
    for (;;) {
        const ssize_t n = ::read(file_.get(), buffer, size);
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return true;
        }
        if (errno != EINTR) return false;
    }
}

bool OutputFile::Create(const std::wstring& path, Mode mode, bool* existed) {
    detail::DiskStep("create");
    const std::string native = Native(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::kNew ? O_EXCL : 0);
    file_.reset(::open(native.c_str(), flags, kOwnerFileMode));
    if (existed) *existed = !file_ && errno == EEXIST;
    if (!file_) return false;
    // Also a file written over keeps to its owner, whatever it was made with; it is cut only once
    // that holds, so a file whose mode cannot be set is left as it was. A new one goes again.
    if (::fchmod(file_.get(), kOwnerFileMode) != 0) {
        file_.reset();
        if (mode == Mode::kNew) ::unlink(native.c_str());
        return false;
    }
    if (mode == Mode::kAlways && ::ftruncate(file_.get(), 0) != 0) file_.reset();
    return file_.valid();
}

bool OutputFile::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        detail::DiskStep("write");
        const ssize_t n = ::write(file_.get(), bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::SetDosTime(uint32_t dosDateTime) {
    std::tm tm{};
    tm.tm_year = int(dosDateTime >> 25) + 80;
    tm.tm_mon = int(dosDateTime >> 21 & 0x0F) - 1;
    tm.tm_mday = int(dosDateTime >> 16 & 0x1F);
    tm.tm_hour = int(dosDateTime >> 11 & 0x1F);
    tm.tm_min = int(dosDateTime >> 5 & 0x3F);
    tm.tm_sec = int(dosDateTime & 0x1F) * 2;
    tm.tm_isdst = -1;
    const time_t t = std::mktime(&tm);
    if (t == time_t(-1)) return false;
    const timespec times[2] = {{t, 0}, {t, 0}};
    return ::futimens(file_.get(), times) == 0;
}

bool OutputFile::Close() {
    if (!file_) return false;
    detail::DiskStep("flush");
    const bool synced = ::fsync(file_.get()) == 0;
    return ::close(file_.release()) == 0 && synced;
}

}  // namespace nqx::files
