// The link answer fuzz target run as a bounded random-input test (libFuzzer runs: see
// build-libfuzzer.sh beside it).
#include <gtest/gtest.h>

#include <cstdio>

#include "bounded_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(LinkAnswerFuzz, HostileAnswersNeverCrashOrHang) {
    const size_t runs = nqx::test::RunBoundedFuzz(LLVMFuzzerTestOneInput, NQX_FUZZ_CORPUS, 20000);
    std::printf("link answer fuzz: %zu inputs\n", runs);
    EXPECT_GE(runs, 20000u);
}
