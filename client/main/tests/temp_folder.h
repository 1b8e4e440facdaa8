// A fresh folder under the system's temporary folder for one test, removed with everything in it.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace nqx::client::test {

// Paths between std::filesystem and the wide paths of the code under test. The host's libstdc++
// converts wide paths only in the "C" locale, so there they go through UTF-8 ourselves.
inline std::wstring Wide(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return Utf8ToWide(path.string());
#endif
}
inline std::filesystem::path PathOf(const std::wstring& wide) {
#ifdef _WIN32
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(WideToUtf8(wide));
#endif
}

class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> serial{0};
        std::random_device random;
        const auto name = "nqx-client-" + std::to_string(random()) + "-" + std::to_string(serial++);
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::wstring wide() const { return Wide(path_); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// A folder tree as relative path -> content (nothing for a folder), for comparing trees.
using TreeSnapshot = std::map<std::string, std::optional<std::vector<uint8_t>>>;
inline TreeSnapshot Snapshot(const std::filesystem::path& root) {
    TreeSnapshot tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::u8string relative = entry.path().lexically_relative(root).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        tree[name] = entry.is_directory() ? std::nullopt : std::optional(ReadBytes(entry.path()));
    }
    return tree;
}

}  // namespace nqx::client::test
