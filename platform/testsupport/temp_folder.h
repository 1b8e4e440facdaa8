// A fresh folder under the system's temporary folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace nqx::test {

// Paths between std::filesystem and the wide paths of the code under test. The host's libstdc++
// converts wide paths only in the "C" locale, so there they go through UTF-8 explicitly.
std::wstring Wide(const std::filesystem::path& path);
std::filesystem::path PathOf(const std::wstring& wide);

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::wstring wide() const { return Wide(path_); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace nqx::test
