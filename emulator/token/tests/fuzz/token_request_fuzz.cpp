// Fuzz target: request frames from the fuzz input reach the virtual token's request parser
// (frames, protection, fragments, channel commands, APDUs). Input: frames, each a 2-byte
// big-endian length and that many bytes, written to one token in turn.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "virtual_token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto token = [] {
        nqx::vtoken::VirtualTokenOptions options;
        options.seed = 99;
        return std::make_unique<nqx::vtoken::VirtualToken>(options);
    }();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t n = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t take = n < size - at ? n : size - at;
        token->WriteFrame({data + at, take});
        std::vector<uint8_t> answer;
        token->ReadAnswer(&answer);
        at += take;
    }
    return 0;
}
