// Runs a fuzz target without libFuzzer: the seed corpus, then a fixed number of mutations of it
// (byte flips, insertions, deletions, truncations, splices) from a fixed seed, so every run is
// the same. Returns the number of inputs run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace nqx::test {

using FuzzTarget = int (*)(const uint8_t*, size_t);

// Reads each file in corpus as one seed; a missing or empty directory yields a single empty seed,
// so seeds is never empty when picked by modulo. Each seed runs once, followed by mutations runs
// of mutated inputs. The result is seeds.size() + mutations, and the target's return value is
// ignored.
inline size_t RunBoundedFuzz(FuzzTarget target, const std::filesystem::path& corpus, size_t mutations) {
    std::vector<std::vector<uint8_t>> seeds;
    if (std::filesystem::is_directory(corpus)) {
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) seeds.push_back({});
    size_t runs = 0;
    for (const auto& s : seeds) {
        target(s.data(), s.size());
        ++runs;
    }
    // The fixed seed makes the mutation choices repeat from run to run for the same seed list.
    std::mt19937 rng(20261214);
    for (size_t i = 0; i < mutations; ++i) {
        std::vector<uint8_t> input = seeds[rng() % seeds.size()];
        // Each mutated input gets 1 to 4 edits, applied on top of one another.
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
                case 0:
                    // Flips a single bit of one byte.
                    if (!input.empty()) input[rng() % input.size()] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 1:
                    if (!input.empty()) input[rng() % input.size()] = uint8_t(rng());
                    break;
                case 2:
                    // Inserts one random byte before an existing position, or at the start when
                    // the input is empty.
                    input.insert(input.begin() + ptrdiff_t(input.empty() ? 0 : rng() % input.size()),
                                 uint8_t(rng()));
                    break;
                case 3:
                    // Truncates to a strictly shorter length, possibly to zero.
                    if (!input.empty()) input.resize(rng() % input.size());
                    break;
                default: {
                    // Splices a random tail of some seed, possibly the same one, onto the end.
                    const auto& other = seeds[rng() % seeds.size()];
                    if (!other.empty())
                        input.insert(input.end(), other.begin() + ptrdiff_t(rng() % other.size()),
                                     other.end());
                }
            }
        }
        target(input.data(), input.size());
        ++runs;
    }
    return runs;
}

}  // namespace nqx::test
