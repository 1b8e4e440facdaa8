// The generator: length, every chosen set present, only chosen characters, uniform draws, and no
// password at all when the random source fails.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "password_generator.h"

namespace {

using book::CharacterSets;
using book::GeneratePassword;

// Non-ASCII characters are never in a set. Narrowing to char only after the < 128 check keeps a
// wide character from matching an ASCII one.
bool InSet(std::string_view set, wchar_t c) {
    return c < 128 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Five set choices at every length from 6 to 32. Each chosen set must appear at least once, and no
// character may come from an unchosen set.
TEST(PasswordGenerator, EveryLengthHasEachChosenSetAndNothingElse) {
    const CharacterSets choices[] = {
        {true, true, true, false}, {false, false, false, true}, {true, false, false, false},
        {true, true, true, true},  {false, true, false, true},
    };
    for (const CharacterSets& sets : choices) {
        for (int length = 6; length <= 32; ++length) {
            const std::wstring password = GeneratePassword(sets, length);
            ASSERT_EQ(password.size(), static_cast<size_t>(length));
            // Indexed as digits, lower, upper, symbols, matching the set flags checked below.
            bool seen[4] = {};
            for (wchar_t c : password) {
                const bool digit = InSet(book::kDigits, c), lower = InSet(book::kLower, c),
                           upper = InSet(book::kUpper, c), symbol = InSet(book::kSymbols, c);
                seen[0] |= digit, seen[1] |= lower, seen[2] |= upper, seen[3] |= symbol;
                EXPECT_TRUE((digit && sets.digits) || (lower && sets.lower) || (upper && sets.upper) ||
                            (symbol && sets.symbols))
                    << "unchosen character " << static_cast<int>(c);
            }
            EXPECT_EQ(seen[0], sets.digits);
            EXPECT_EQ(seen[1], sets.lower);
            EXPECT_EQ(seen[2], sets.upper);
            EXPECT_EQ(seen[3], sets.symbols);
        }
    }
}

// Each call must give an empty string: no set chosen, lengths 5 and 33, and a random source that
// always returns false.
TEST(PasswordGenerator, RefusesWhatItCannotMakeSafely) {
    EXPECT_TRUE(GeneratePassword({false, false, false, false}, 12).empty());
    EXPECT_TRUE(GeneratePassword({}, 5).empty());
    EXPECT_TRUE(GeneratePassword({}, 33).empty());
    EXPECT_TRUE(GeneratePassword({}, 12, [](void*, size_t) { return false; }).empty());
}

TEST(PasswordGenerator, UniformBelowRejectsTheBiasedTail) {
    // 2^32 mod 10 = 6: the six largest draws must be thrown away, not folded onto 0..5.
    std::vector<uint32_t> draws = {UINT32_MAX, UINT32_MAX - 5, 7};
    size_t next = 0;
    // Serves only 4-byte requests, handing out the draws in order and failing once they run out.
    const book::RandomBytes scripted = [&](void* out, size_t size) {
        if (size != 4 || next >= draws.size()) return false;
        std::memcpy(out, &draws[next++], 4);
        return true;
    };
    uint32_t value = 0;
    ASSERT_TRUE(book::UniformBelow(scripted, 10, value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(next, 3u);
    draws = {UINT32_MAX - 6};  // the largest accepted draw
    next = 0;
    ASSERT_TRUE(book::UniformBelow(scripted, 10, value));
    // UINT32_MAX - 6 is 4294967289, so the expected value is 9.
    EXPECT_EQ(value, (UINT32_MAX - 6) % 10);
}

TEST(PasswordGenerator, CharactersAreSpreadOverTheWholeAlphabet) {
    // 400 passwords of 32 digits make 12800 draws, 1280 per digit. The bounds 1000 and 1560 allow
    // roughly 280 either way.
    std::map<wchar_t, int> counts;
    for (int i = 0; i < 400; ++i)
        for (wchar_t c : GeneratePassword({true, false, false, false}, 32)) ++counts[c];
    ASSERT_EQ(counts.size(), 10u);       // '9' included
    for (const auto& [c, n] : counts) {  // 1280 per digit expected
        EXPECT_GT(n, 1000) << static_cast<char>(c);
        EXPECT_LT(n, 1560) << static_cast<char>(c);
    }
}

}  // namespace
