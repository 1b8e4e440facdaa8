// A data folder "Norqal" of nine files (two in a subfolder, one no archive holds) and two exports
// of it, A and B, that change every file the folder shares with them and add files of their own
// (A one in a new subfolder).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "zip/zip_utilities.h"

namespace nqx::client::test {

// Files only, by relative path: an apply that was rolled back may leave empty folders.
using FileTree = std::map<std::string, std::vector<uint8_t>>;

inline FileTree FilesOf(const std::filesystem::path& root) {
    FileTree files;
    for (const auto& [name, bytes] : Snapshot(root))
        if (bytes) files[name] = *bytes;
    return files;
}

inline FileTree Overlay(FileTree base, const FileTree& over) {
    for (const auto& [name, bytes] : over) base[name] = bytes;
    return base;
}

inline const std::vector<std::string>& SharedNames() {
    static const std::vector<std::string> names = {
        "_backup.auv",        "LoginInfo.ini",      "NQLConfig.ini",       "20240101000000.auv",
        "20240102000000.auv", "20240103000000.auv", "子目录/备份说明.txt", "子目录/a.dat"};
    return names;
}

inline FileTree ArchiveFiles(const std::string& label) {
    FileTree files;
    for (const std::string& name : SharedNames()) files[name] = Text(label + " " + name);
    if (label == "A") {
        files["added.xml"] = Text("<added by=\"A\"/>");
        files["新目录/new.txt"] = Text("A's own folder");
    } else {
        files["b_only.txt"] = Text("B");
    }
    return files;
}

inline FileTree OldFiles() {
    FileTree files;
    for (const std::string& name : SharedNames()) files[name] = Text("old " + name);
    files["keep.txt"] = Text("no archive holds this");
    return files;
}

inline void WriteTree(const std::filesystem::path& root, const FileTree& files) {
    for (const auto& [name, bytes] : files) {
        const std::filesystem::path path = root / std::u8string(name.begin(), name.end());
        std::filesystem::create_directories(path.parent_path());
        WriteBytes(path, bytes);
    }
}

struct ImportFixture {
    std::filesystem::path data;  // <folder>/Norqal
    std::wstring archiveA, archiveB;
};

// The data folder with the old files, and A.zip and B.zip beside it.
inline ImportFixture MakeImportFixture(const std::filesystem::path& folder) {
    ImportFixture fixture{folder / u8"Norqal", Wide(folder / u8"A.zip"), Wide(folder / u8"B.zip")};
    WriteTree(fixture.data, OldFiles());
    for (const std::string label : {"A", "B"}) {
        const std::filesystem::path source =
            folder / (u8"source" + std::u8string(label.begin(), label.end()));
        WriteTree(source / u8"Norqal", ArchiveFiles(label));
        EXPECT_TRUE(ZipFolder(Wide(source / u8"Norqal"), label == "A" ? fixture.archiveA : fixture.archiveB));
        std::filesystem::remove_all(source);
    }
    return fixture;
}

// Which whole state a data folder holds: "old", "A", "B", or else "a mix".
inline std::string Which(const FileTree& now) {
    const FileTree old = OldFiles();
    if (now == old) return "old";
    if (now == Overlay(old, ArchiveFiles("A"))) return "A";
    if (now == Overlay(old, ArchiveFiles("B"))) return "B";
    return "a mix";
}

// What beside the data folder a start leaves: nothing of an import once it has run.
inline std::vector<std::string> ImportLeftovers(const std::filesystem::path& folder) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        if (name.starts_with(u8"Norqal.")) left.emplace_back(name.begin(), name.end());
    }
    return left;
}

}  // namespace nqx::client::test
