// The service's request reader under the sanitizers: hostile paths and bodies give a 4xx and a
// reason, never a crash; bounded random input.
#include <gtest/gtest.h>

#include <random>

#include "request_parser.h"

namespace nqx::vcloud {
namespace {

// Each case pairs a path and a body with the status expected, where 0 means the request must
// parse. The refusals cover a path of no operation, a path outside /api, text after the JSON and a
// number where a string is asked. They also cover a missing field, an extra field, a 70000-byte
// body (413) and 5000 levels of nesting (400).
TEST(RequestParser, RefusesWhatIsNotARequestOfTheTable) {
    struct Case {
        const char* path;
        std::string body;
        int status;
    } cases[] = {
        {"/api/account/exists", R"({"account":"13800000000"})", 0},
        {"/api/account/nothing", R"({"account":"1"})", 404},
        {"/files/x", R"({})", 404},
        {"/api/account/exists", R"({"account":"1"},)", 400},
        {"/api/account/exists", R"({"account":1})", 400},
        {"/api/account/exists", R"({})", 400},
        {"/api/account/exists", R"({"account":"1","more":"2"})", 400},
        {"/api/account/exists", std::string(70000, ' '), 413},
        {"/api/account/exists", std::string(5000, '[') + std::string(5000, ']'), 400},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseRequest(c.path, c.body);
        if (c.status == 0) {
            EXPECT_TRUE(std::holds_alternative<ParsedRequest>(parsed)) << c.path;
        } else {
            // A refusal must carry the case's status, and its error body must hold a code field of
            // 8.
            ASSERT_TRUE(std::holds_alternative<RequestError>(parsed)) << c.path << c.body.substr(0, 40);
            EXPECT_EQ(std::get<RequestError>(parsed).status, c.status);
            EXPECT_NE(ErrorBody(std::get<RequestError>(parsed)).find("\"code\":8"), std::string::npos);
        }
    }
}

// Fuzzing with a fixed seed, so every run tries the same 20000 bodies. Each round takes one valid
// body and applies up to five random edits, and each edit overwrites one byte or erases one to
// three.
TEST(RequestParser, RandomBodiesGiveARequestThatFitsOrARefusal) {
    const std::string seeds[] = {
        R"({"account":"13800000000","mcode":"AB","password":"secret1","picture":""})",
        R"({"serial":"NQ00112233445566"})",
        R"({"width":80,"height":30,"purpose":"login","mcode":"AB"})",
    };
    const char* paths[] = {"/api/account/login", "/api/token/user-key", "/api/captcha/picture"};
    std::mt19937_64 random(99);
    for (int round = 0; round < 20000; ++round) {
        // Seeds and paths are listed in the same order, so which picks a body together with the
        // path it belongs to.
        const size_t which = random() % 3;
        std::string body = seeds[which];
        // The loop stops once the body is empty, because random() % body.size() would then divide
        // by zero.
        for (int e = int(random() % 6); e > 0 && !body.empty(); --e) {
            const size_t at = random() % body.size();
            if (random() % 2)
                body[at] = char(random());
            else
                body.erase(at, 1 + random() % 3);
        }
        const auto parsed = ParseRequest(paths[which], body);
        // A body that parses must draw no complaint from CheckFields against its operation's
        // request fields. Any other body must be refused with a status of 400 or more.
        if (auto* ok = std::get_if<ParsedRequest>(&parsed))
            EXPECT_FALSE(nqx::cloud::CheckFields(ok->op->request, ok->body, true));
        else
            EXPECT_GE(std::get<RequestError>(parsed).status, 400);
    }
}

}  // namespace
}  // namespace nqx::vcloud
