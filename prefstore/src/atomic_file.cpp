/*
 * Replaces a file's whole contents by writing them to a temporary file beside it, flushing that
 * file and renaming it over the target. A failed step leaves the target as it was and deletes the
 * temporary file.
 */
#include <windows.h>

#include "atomic_file.h"
#include "win/handles.h"

namespace nqx::prefstore {

bool ReplaceFileContents(const std::wstring& path, std::string_view bytes) {
    // Per process and thread, so two writers never share a temporary file.
    std::wstring temp = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                        std::to_wstring(::GetCurrentThreadId()) + L".tmp";
    bool written = false;
    {
        // Share mode 0 with CREATE_ALWAYS opens the temporary file exclusively and truncates any
        // leftover of the same name.
        win::UniqueFile file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        written = true;
        const char* at = bytes.data();
        size_t left = bytes.size();
        while (written && left > 0) {
            // WriteFile takes a DWORD count, so large buffers go out in chunks of at most
            // 0x40000000 bytes.
            DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD done = 0;
            written = ::WriteFile(file.get(), at, chunk, &done, nullptr) && done == chunk;
            at += done;
            left -= done;
        }
        // The handle closes at the end of this block, before MoveFileExW moves the file.
        written = written && ::FlushFileBuffers(file.get());
    }
    if (written &&
        ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    ::DeleteFileW(temp.c_str());
    return false;
}

}  // namespace nqx::prefstore
