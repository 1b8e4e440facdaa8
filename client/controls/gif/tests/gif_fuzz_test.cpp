// The GIF fuzz target run as a bounded random-input test (libFuzzer: the gif_fuzzer program of the
// host preset).
#include <gtest/gtest.h>

#include <cstdio>

#include "bounded_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(GifFuzz, HostileFilesNeverCrashOrOverrun) {
    const size_t runs = nqx::test::RunBoundedFuzz(LLVMFuzzerTestOneInput, NQX_FUZZ_CORPUS, 20000);
    std::printf("gif fuzz: %zu inputs\n", runs);
    EXPECT_GE(runs, 20000u);
}
