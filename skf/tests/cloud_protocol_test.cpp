/*
 * Checks the cloud operation table and its validators. The table must be indexed by Op, with
 * distinct paths that FindOperation resolves back to the same entry. CheckFields, applied to a
 * request, must accept exactly the listed fields with text values, refusing missing, extra,
 * mistyped, overlong or NUL-bearing ones. ParseAnswer must accept answers per operation: a success
 * needs every success field, a refusal needs only its code, and unknown answer fields are ignored.
 */
#include <gtest/gtest.h>

#include <set>

#include "protocol/cloud_protocol.h"

namespace nqx::cloud {
namespace {

TEST(CloudProtocol, TableIsIndexedByOperationWithDistinctPaths) {
    std::set<std::string_view> paths;
    for (size_t i = 0; i < Operations().size(); ++i) {
        const auto& op = Operations()[i];
        // The entry at index i must carry Op value i, so OperationOf can index the table directly.
        EXPECT_EQ(size_t(op.op), i);
        EXPECT_TRUE(paths.insert(op.path).second) << op.path;
        EXPECT_EQ(FindOperation(op.path), &op);
    }
    // An unknown path yields nullptr rather than some default entry.
    EXPECT_EQ(FindOperation("account/none"), nullptr);
}

TEST(CloudProtocol, RequestsMustHoldExactlyTheirFields) {
    const auto& login = OperationOf(Op::kLogin);
    const nlohmann::json good = {
        {"account", "13800000000"}, {"mcode", "AB"}, {"password", "secret1"}, {"picture", ""}};
    // CheckFields returns a false value when the body fits; every bad case below expects a true
    // one.
    EXPECT_FALSE(CheckFields(login.request, good, true));
    struct Case {
        const char* name;
        nlohmann::json body;
    } cases[] = {
        {"missing field", {{"account", "13800000000"}, {"mcode", "AB"}, {"password", "x"}}},
        {"unknown field",
         {{"account", "1"}, {"mcode", "AB"}, {"password", "x"}, {"picture", ""}, {"extra", 1}}},
        {"number for text", {{"account", 5}, {"mcode", "AB"}, {"password", "x"}, {"picture", ""}}},
        {"text too long",
         {{"account", std::string(255, 'a')}, {"mcode", "AB"}, {"password", "x"}, {"picture", ""}}},
        {"embedded NUL",
         {{"account", std::string("a\0b", 3)}, {"mcode", "AB"}, {"password", "x"}, {"picture", ""}}},
        {"array", nlohmann::json::array({1, 2})},
    };
    // The array case shows that a body which is not an object is refused, not skipped.
    for (const auto& c : cases) EXPECT_TRUE(CheckFields(login.request, c.body, true)) << c.name;
}

TEST(CloudProtocol, AnswersAreCheckedByTheirOperation) {
    struct Case {
        Op op;
        const char* body;
        bool ok;
        uint32_t code;
    } cases[] = {
        {Op::kLogin, R"({"code":19,"errorCount":3})", true, 19},
        {Op::kLogin, R"({"code":0})", true, 0},
        {Op::kLogin, R"({"code":0,"errorCount":-1})", false, 0},
        {Op::kLogin, R"({"code":"0"})", false, 0},
        {Op::kLogin, R"({"errorCount":1})", false, 0},
        {Op::kLogin, R"({"code":4294967296})", false, 0},
        {Op::kLogin, R"({"code":0)", false, 0},
        {Op::kLogin, R"([0])", false, 0},
        {Op::kUserKey, R"({"code":0,"data":"0G"})", false, 0},
        {Op::kUserKey, R"({"code":0,"data":"ABC"})", false, 0},
        {Op::kUserKey, R"({"code":0,"data":"ABCD"})", true, 0},
        {Op::kAccountInfo, R"({"code":0,"email":{"a":1}})", false, 0},
        {Op::kAccountInfo, R"({"code":0,"email":"","mobile":"13800000000","unknown":[1,2,3]})", true, 0},
        // A success carries what a success gives; a refusal need not.
        {Op::kAccountInfo, R"({"code":0,"unknown":[1,2,3]})", false, 0},
        {Op::kAccountInfo, R"({"code":0,"email":""})", false, 0},
        {Op::kAccountInfo, R"({"code":2})", true, 2},
        {Op::kEmergencyCode, R"({"code":0})", false, 0},
        {Op::kEmergencyCode, R"({"code":0,"emergencyCode":""})", false, 0},
        {Op::kEmergencyCode, R"({"code":0,"emergencyCode":"12345678"})", true, 0},
        {Op::kEmergencyCode, R"({"code":3})", true, 3},
        {Op::kClientList, R"({"code":0})", false, 0},
        {Op::kClientList, R"({"code":0,"version":"1.6.1.0"})", false, 0},
        {Op::kClientList, R"({"code":0,"version":"","url":"http://127.0.0.1/x"})", false, 0},
        {Op::kClientList, R"({"code":0,"version":"1.6.1.0","url":"http://127.0.0.1/x"})", true, 0},
        {Op::kFirmwareList, R"({"code":0,"url":"http://127.0.0.1/f"})", false, 0},
        {Op::kFirmwareList, R"({"code":0,"version":"1.02.010","url":"http://127.0.0.1/f"})", true, 0},
        {Op::kRecommendList, R"({"code":0})", false, 0},
        {Op::kRecommendList, R"({"code":0,"url":"http://127.0.0.1/s"})", false, 0},
        {Op::kRecommendList, R"({"code":0,"version":13})", false, 0},
        {Op::kRecommendList, R"({"code":0,"url":"","version":13})", true, 0},
        {Op::kUserKey, R"({"code":0})", false, 0},
        {Op::kUserKey, R"({"code":0,"data":""})", false, 0},
        {Op::kUserKey, R"({"code":6})", true, 6},
        {Op::kBindToken, R"({"code":0})", false, 0},
        {Op::kPicCaptcha, R"({"code":0,"png":""})", false, 0},
        {Op::kErrorTimes, R"({"code":0})", false, 0},
        {Op::kErrorTimes, R"({"code":0,"count":0})", true, 0},
    };
    for (const auto& c : cases) {
        const auto answer = ParseAnswer(c.op, c.body);
        EXPECT_EQ(answer.has_value(), c.ok) << c.body;
        if (answer && c.ok) {
            EXPECT_EQ(answer->code, c.code) << c.body;
        }
    }
    // A body one byte over kMaxAnswerBytes is refused, even though it is only spaces.
    EXPECT_FALSE(ParseAnswer(Op::kLogin, std::string(kMaxAnswerBytes + 1, ' ')));
}

}  // namespace
}  // namespace nqx::cloud
