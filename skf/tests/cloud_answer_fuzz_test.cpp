// Bounded random input for the answer parser: mutations of valid answers and raw bytes must give
// an answer that fits the operation's table, or none, and never crash.
#include <gtest/gtest.h>

#include <random>

#include "protocol/cloud_protocol.h"

namespace nqx::cloud {
namespace {

TEST(CloudAnswerFuzz, RandomAndMutatedAnswersNeverBreakTheParser) {
    const std::string seeds[] = {
        R"({"code":0,"data":"4E5158440102","errorCount":2})",
        R"({"code":0,"version":"1.02.010","date":"2026","notes":"a\nb","url":"http://127.0.0.1:1/f","sha256":"00"})",
        R"({"code":0,"email":"a@b.cn","mobile":"13800000000"})",
        R"({"code":0,"png":"89504E47","count":3,"wait":60})",
        R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])",
    };
    std::mt19937_64 random(20261214);
    size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string body = seeds[random() % std::size(seeds)];
        const int edits = int(random() % 8);
        for (int e = 0; e < edits && !body.empty(); ++e) {
            const size_t at = random() % body.size();
            switch (random() % 4) {
                case 0:
                    body[at] = char(random());
                    break;
                case 1:
                    body.erase(at, 1 + random() % 4);
                    break;
                case 2:
                    body.insert(at, 1, "{}[]\":,0\\"[random() % 9]);
                    break;
                case 3:
                    body.resize(at);
                    break;
            }
        }
        for (const auto& op : Operations()) {
            const auto answer = ParseAnswer(op.op, body);
            if (!answer) continue;
            ++accepted;
            EXPECT_FALSE(CheckFields(op.answer, answer->fields, false));
        }
    }
    EXPECT_GT(accepted, 0u);  // the mutations keep some answers whole, so the accepting path runs too
}

}  // namespace
}  // namespace nqx::cloud
