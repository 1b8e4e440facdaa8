/*
 * Opens minizip archives from wide paths: on Windows by handing minizip the Win32 wide-character
 * file functions, elsewhere by converting the path to UTF-8 for minizip's 64-bit open calls.
 */
#include "zip/minizip_owners.h"

#ifdef _WIN32
#include <windows.h>
#include <minizip/iowin32.h>
#else
#include "text/utf8.h"
#endif

namespace nqx::client {

#ifdef _WIN32

zipFile OpenZipForWriting(const std::wstring& path) {
    zlib_filefunc64_def files;
    fill_win32_filefunc64W(&files);
    // APPEND_STATUS_CREATE starts a new archive instead of appending to an existing one.
    return zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
}

unzFile OpenZipForReading(const std::wstring& path) {
    zlib_filefunc64_def files;
    fill_win32_filefunc64W(&files);
    return unzOpen2_64(path.c_str(), &files);
}

#else

using text::WideToUtf8;

zipFile OpenZipForWriting(const std::wstring& path) {
    return zipOpen64(WideToUtf8(path).c_str(), APPEND_STATUS_CREATE);
}

unzFile OpenZipForReading(const std::wstring& path) {
    return unzOpen64(WideToUtf8(path).c_str());
}

#endif

}  // namespace nqx::client
