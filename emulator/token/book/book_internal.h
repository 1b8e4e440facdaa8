// Helpers shared by the password book's sources: the book's record keys and layout versions,
// answers, wiping secrets, typed-password checks. Private to emulator/token/book.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/unique_resource.h"
#include "password_book.h"

namespace nqx::vtoken::book::detail {

using proto::Refusal;

inline constexpr char kStateKey[] = "book/state";
inline constexpr uint8_t kStateVersion = 2;
inline constexpr int32_t kFirstCategoryId = 10000;
// A partial input (one group of a key typed on the PC) was taken; more is to come.
inline constexpr uint32_t kMoreInput = 0xFFFFFFFF;
inline constexpr char kBackupMagic[4] = {'N', 'Q', 'X', 'B'};
inline constexpr uint8_t kBackupVersion = 1;

inline std::array<uint8_t, 16> Derive(const std::array<uint8_t, 16>& key, std::string_view label,
                                      std::span<const uint8_t> extra = {}) {
    std::vector<uint8_t> data(label.begin(), label.end());
    data.insert(data.end(), extra.begin(), extra.end());
    const auto mac = HmacSm3(key, data);
    std::array<uint8_t, 16> out;
    std::copy_n(mac.begin(), 16, out.begin());
    return out;
}

inline FamilyAnswer Status(uint32_t status, std::vector<uint8_t> data = {}) {
    return FamilyAnswer::FromStatus(status, std::move(data));
}

inline int32_t Now() {
    return int32_t(std::time(nullptr));
}

inline void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// Passwords typed on the PC: single-byte printable text. A byte above 0x7F is a character of the
// ANSI code page's double-byte range (Chinese), which the token's keys cannot show.
inline uint32_t CheckTypedPassword(std::span<const uint8_t> bytes, size_t minLength, size_t maxLength) {
    for (uint8_t b : bytes) {
        if (b >= 0x80) return proto::kPasswordNotAscii;
        if (b < 0x20 || b == 0x7F) return proto::kBadRequest;
    }
    return bytes.size() >= minLength && bytes.size() <= maxLength ? proto::kOk : proto::kBadRequest;
}

// A password typed on the PC, held until the user confirms; wiped however the wait ends.
struct TypedSecret {
    std::string value;
    ~TypedSecret() { Wipe(value); }
};

inline void WriteString(ByteWriter& w, const std::string& s) {
    w.WriteU8(uint8_t(s.size()));
    w.WriteBytes(s.data(), s.size());
}
inline bool ReadString(ByteReader& r, std::string* s) {
    ByteReader sub;
    if (!r.ReadU8Prefixed(&sub)) return false;
    s->assign(reinterpret_cast<const char*>(sub.data()), sub.remaining());
    return true;
}

inline constexpr char kAdminKey[] = "book/admin";
inline constexpr uint8_t kAdminVersion = 1;

inline void Wipe(std::vector<uint8_t>& bytes) {
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    bytes.clear();
}

inline std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace nqx::vtoken::book::detail
