// The token request fuzz target run as a bounded random-input test.
#include <gtest/gtest.h>

#include <cstdio>

#include "bounded_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(TokenRequestFuzz, HostileRequestsNeverCrash) {
    const size_t runs = nqx::test::RunBoundedFuzz(LLVMFuzzerTestOneInput, NQX_FUZZ_CORPUS, 50000);
    std::printf("token request fuzz: %zu inputs\n", runs);
    EXPECT_GE(runs, 50000u);
}
