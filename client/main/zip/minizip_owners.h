// Owners of minizip's archive handles and their opening over wide paths (Win32's wide file API on
// Windows, so a path outside the ANSI code page still opens; UTF-8 on the host).
#pragma once

#include <string>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "base/unique_resource.h"

namespace nqx::client {

namespace detail {
inline void CloseZipWithoutComment(zipFile zip) {
    zipClose(zip, nullptr);
}
inline void CloseUnzip(unzFile archive) {
    unzClose(archive);
}
}  // namespace detail

using UniqueZip = UniqueResource<zipFile, detail::CloseZipWithoutComment>;
using UniqueUnzip = UniqueResource<unzFile, detail::CloseUnzip>;

// A new archive, replacing any file of that name.
zipFile OpenZipForWriting(const std::wstring& path);
unzFile OpenZipForReading(const std::wstring& path);

}  // namespace nqx::client
