/*
 * Keeps records_ in memory as the live state and rewrites the whole file on every change. Put,
 * PutMany, Erase and Clear go through ChangeLocked, which saves with SaveLocked and restores the
 * old map when the save fails. Serialize and Parse define the file format, and Load replaces
 * records_ only from a file that parses completely. mutex_ guards both records_ and each file
 * write.
 */
#include "state_store.h"

#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "files/file_io.h"
#include "text/utf8.h"

namespace nqx::vtoken {
namespace {
constexpr char kMagic[8] = {'N', 'Q', 'X', 'V', 'T', 'O', 'K', '1'};
}

StateStore::StateStore(std::string path) : path_(std::move(path)) {}

std::vector<uint8_t> StateStore::Serialize(const std::map<std::string, std::vector<uint8_t>>& records) {
    ByteWriter w;
    w.WriteBytes(kMagic, sizeof kMagic);
    w.WriteU32Le(uint32_t(records.size()));
    for (const auto& [key, value] : records) {
        w.WriteU16Le(uint16_t(key.size()));
        w.WriteBytes(key.data(), key.size());
        w.WriteU32Le(uint32_t(value.size()));
        w.WriteBytes(value);
    }
    return w.Take();
}

bool StateStore::Parse(std::span<const uint8_t> bytes, std::map<std::string, std::vector<uint8_t>>* records) {
    ByteReader r(bytes);
    std::span<const uint8_t> magic;
    uint32_t count = 0;
    if (!r.ReadBytes(sizeof kMagic, &magic) || std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0 ||
        !r.ReadU32Le(&count))
        return false;
    std::map<std::string, std::vector<uint8_t>> parsed;
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader key, value;
        // Reads each key and value as a length-prefixed slice; a length that runs past the end
        // fails the whole parse, and a repeated key keeps its last value.
        if (!r.ReadU16LePrefixed(&key) || !r.ReadU32LePrefixed(&value)) return false;
        parsed[std::string(key.rest().begin(), key.rest().end())].assign(value.rest().begin(),
                                                                         value.rest().end());
    }
    // Trailing bytes after the last record mark the file as damaged; the output map is assigned
    // only after this check, so a failed parse leaves it untouched.
    if (!r.empty()) return false;
    *records = std::move(parsed);
    return true;
}

bool StateStore::Load() {
    std::lock_guard lock(mutex_);
    // With no path there is nothing to read, and the in-memory records stay as they are.
    if (path_.empty()) return true;
    std::vector<uint8_t> bytes;
    switch (files::ReadWholeFile(text::Utf8ToWide(path_), &bytes)) {
        case files::ReadStatus::kMissing:
            // A missing file clears records_, as for a token with no saved state.
            records_.clear();
            return true;
        case files::ReadStatus::kFailed:
            return false;
        case files::ReadStatus::kOk:
            break;
    }
    return Parse(bytes, &records_);
}

std::optional<std::vector<uint8_t>> StateStore::Get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(key);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

bool StateStore::Has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return records_.count(key) != 0;
}

bool StateStore::Put(const std::string& key, std::span<const uint8_t> value) {
    std::lock_guard lock(mutex_);
    return ChangeLocked([&] { records_[key].assign(value.begin(), value.end()); });
}

bool StateStore::PutMany(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& records) {
    std::lock_guard lock(mutex_);
    return ChangeLocked([&] {
        for (const auto& [key, value] : records) records_[key] = value;
    });
}

bool StateStore::Erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Erasing an absent key succeeds without writing the file.
    if (records_.count(key) == 0) return true;
    return ChangeLocked([&] { records_.erase(key); });
}

std::vector<std::string> StateStore::Keys(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    // lower_bound starts at the first key not below the prefix, and keys sharing the prefix sort
    // together, so the loop stops at the first key without it. With "core/", it returns "core/a"
    // and "core/b" but not "corex".
    for (auto it = records_.lower_bound(prefix); it != records_.end() && it->first.starts_with(prefix); ++it)
        keys.push_back(it->first);
    return keys;
}

bool StateStore::Clear() {
    std::lock_guard lock(mutex_);
    return ChangeLocked([&] { records_.clear(); });
}

bool StateStore::SaveLocked() {
    const files::WriteStatus status =
        files::ReplaceFileAtomically(text::Utf8ToWide(path_), Serialize(records_));
    if (status == files::WriteStatus::kOk) return true;
    // Reports the failure on stderr; ChangeLocked then puts the old records back.
    std::fprintf(stderr, "virtual token: cannot save its state to %s (write status %d)\n", path_.c_str(),
                 static_cast<int>(status));
    return false;
}

}  // namespace nqx::vtoken
