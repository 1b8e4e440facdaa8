// The virtual token's persistent state: named binary records kept in one file that the emulator
// owns. Every module of the token keeps its records under a prefix of its own ("core/" for the
// token core, "book/" for the password book). Each Put/Erase writes the file at once (to a
// temporary file, flushed, then renamed), so a killed emulator keeps what it had answered. A write
// that fails leaves the store as it was, says so on stderr and returns false, so that the command
// behind it can answer an error instead of a success the file does not hold.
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

    // Reads the file; a missing file is an empty store, a damaged or unreadable one is refused
    // (false) and left untouched.
    bool Load();

    std::optional<std::vector<uint8_t>> Get(const std::string& key) const;
    bool Has(const std::string& key) const;
    bool Put(const std::string& key, std::span<const uint8_t> value);
    bool Erase(const std::string& key);
    // Several records written with one file write (a module's multi-record change).
    bool PutMany(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& records);
    // Keys beginning with the prefix, in order.
    std::vector<std::string> Keys(const std::string& prefix) const;
    // Removes every record (factory reset of the token).
    bool Clear();

    const std::string& path() const { return path_; }

    // The file format: "NQXVTOK1", u32 count, then per record u16 key length, key, u32 value
    // length, value (little-endian).
    static std::vector<uint8_t> Serialize(const std::map<std::string, std::vector<uint8_t>>& records);
    static bool Parse(std::span<const uint8_t> bytes, std::map<std::string, std::vector<uint8_t>>* records);

private:
    // Applies a change to records_ and writes the file; when the write fails the change is undone.
    template <class Change>
    bool ChangeLocked(Change change) {
        if (path_.empty()) {
            change();
            return true;
        }
        auto before = records_;
        change();
        if (SaveLocked()) return true;
        records_ = std::move(before);
        return false;
    }
    bool SaveLocked();

    std::string path_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<uint8_t>> records_;
};

}  // namespace nqx::vtoken
