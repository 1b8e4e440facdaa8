// Bytes of files and folder trees for the backup and zip tests; the shared temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace nqx::client::test {

using nqx::test::PathOf;
using nqx::test::TempFolder;
using nqx::test::Wide;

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
