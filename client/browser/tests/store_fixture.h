// A site store over a fresh data folder and application folder of its own.
#pragma once

#include <filesystem>
#include <string>

#include "site_store.h"
#include "temp_folder.h"
#include "file_text.h"

namespace nqx::test {

class StoreFolders {
public:
    StoreFolders() { std::filesystem::create_directories(app_.path() / "common"); }

    std::filesystem::path DataFile(const std::string& name) const { return data_ / name; }
    std::filesystem::path AppFile(const std::string& name) const { return app_ / name; }
    std::string Read(const std::string& name) const { return ReadFileBytes(DataFile(name)); }
    void Write(const std::string& name, const std::string& bytes) const {
        WriteFileBytes(DataFile(name), bytes);
    }

    TempFolder data_;
    TempFolder app_;
    CSiteStore store_{data_.wide(), app_.wide()};
};

}  // namespace nqx::test
