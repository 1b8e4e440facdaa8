// The virtual token's persistent state: named binary records kept in one file that the emulator
// owns. Every module of the token keeps its records under a prefix of its own ("core/" for the
// token core, "book/" for the password book). Each Put/Erase writes the file at once (to a
// temporary file, then renamed), so a killed emulator keeps what it had answered.
//
// One file belongs to one virtual token of one process at a time; programs that share a token
// share it through nqx-vtoken, not through the file. An empty path keeps the state in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nqx::vtoken {

class StateStore {
public:
    explicit StateStore(std::string path = {});

    // Reads the file; a missing file is an empty store, a damaged one is refused (false) and
    // left untouched.
    bool Load();

    std::optional<std::vector<uint8_t>> Get(const std::string& key) const;
    bool Has(const std::string& key) const;
    void Put(const std::string& key, std::span<const uint8_t> value);
    void Erase(const std::string& key);
    // Keys beginning with the prefix, in order.
    std::vector<std::string> Keys(const std::string& prefix) const;
    // Removes every record (factory reset of the token).
    void Clear();

    const std::string& path() const { return path_; }

    // The file format: "NQXVTOK1", u32 count, then per record u16 key length, key, u32 value
    // length, value (little-endian).
    static std::vector<uint8_t> Serialize(const std::map<std::string, std::vector<uint8_t>>& records);
    static bool Parse(std::span<const uint8_t> bytes, std::map<std::string, std::vector<uint8_t>>* records);

private:
    void SaveLocked();

    std::string path_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<uint8_t>> records_;
};

}  // namespace nqx::vtoken
