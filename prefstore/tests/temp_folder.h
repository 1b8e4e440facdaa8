// A fresh folder under the temporary folder, removed with everything in it at the end of a test.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace nqx::test {

class TempFolder {
public:
    TempFolder() {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                (L"prefstore_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++serial));
        std::filesystem::create_directories(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return (path_ / name).wstring(); }

private:
    std::filesystem::path path_;
};

}  // namespace nqx::test
