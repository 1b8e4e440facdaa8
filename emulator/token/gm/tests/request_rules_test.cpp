// Every command row's P1, P2 and Le rule, sent from the host's token link over a secure channel to
// a virtual token: a request that breaks the rule is refused with the status the token answers
// for that break, and one that keeps it reaches the command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gm_token.h"
#include "inproc_port.h"
#include "link/command_table.h"
#include "link/token_link.h"

namespace nqx::vtoken::gm {
namespace {

using link::CommandInfo;
using link::RequestRule;

struct Case {
    std::string what;
    uint8_t p1;
    uint8_t p2;
    uint16_t le;
    uint16_t refusal;  // the status the rule answers, or kSwRuleKept when the request keeps it
};

// The cases one row's rule makes: each end of its P1 and P2 ranges and the value beyond each end
// that a byte can hold, a Le one off its fixed length, and the request that keeps everything.
std::vector<Case> CasesOf(const RequestRule& rule) {
    const uint8_t p1 = rule.p1.high, p2 = rule.p2.high;
    std::vector<Case> cases = {{"kept", p1, p2, rule.le, link::kSwRuleKept}};
    if (rule.leCheck == link::LeCheck::kExact) {
        cases.push_back({"Le one more", p1, p2, uint16_t(rule.le + 1), link::kSwWrongLength});
        cases.push_back({"Le one less", p1, p2, uint16_t(rule.le - 1), link::kSwWrongLength});
        cases.push_back({"Le 0", p1, p2, 0, link::kSwWrongLength});
    }
    const auto ends = [&](const char* name, link::ByteRange range, bool isP1) {
        const auto with = [&](uint8_t value) {
            return isP1 ? Case{"", value, p2, rule.le, 0} : Case{"", p1, value, rule.le, 0};
        };
        if (range.low > 0) {
            Case c = with(uint8_t(range.low - 1));
            c.what = std::string(name) + " below";
            c.refusal = link::kSwWrongP1P2;
            cases.push_back(c);
        }
        if (range.high < 0xFF) {
            Case c = with(uint8_t(range.high + 1));
            c.what = std::string(name) + " above";
            c.refusal = link::kSwWrongP1P2;
            cases.push_back(c);
        }
    };
    ends("P1", rule.p1, true);
    ends("P2", rule.p2, false);
    return cases;
}

class RequestRules : public ::testing::Test {
protected:
    RequestRules() {
        VirtualTokenOptions options;
        options.seed = 21;
        auto token = std::make_shared<VirtualToken>(options);
        gm_ = InstallGm(*token);
        port_ = std::make_shared<InprocPort>();
        port_->AddToken(token);
        link_ = std::make_unique<link::TokenLink>(port_);
        EXPECT_EQ(link_->OpenSecureChannel(InprocPort::PathOf(0), &device_), link::LinkResult::kOk);
    }
    ~RequestRules() override { link_->CloseSecureChannel(device_); }

    // The status word of one request without data, in the library's form (Lc and Le little-endian).
    uint16_t Status(const CommandInfo& command, uint8_t p1, uint8_t p2, uint16_t le) {
        const std::vector<uint8_t> apdu = {command.sendCla, command.ins,     p1, p2, 0, 0,
                                           uint8_t(le),     uint8_t(le >> 8)};
        link::ApduReply reply;
        if (link_->ExchangeApdu(device_, apdu, &reply) != link::LinkResult::kOk) return 0;
        return reply.sw;
    }

    std::shared_ptr<GmToken> gm_;
    std::shared_ptr<InprocPort> port_;
    std::unique_ptr<link::TokenLink> link_;
    link::DeviceHandle device_ = nullptr;
};

TEST_F(RequestRules, EveryRowRefusesWhatBreaksItsRuleAndPassesWhatKeepsIt) {
    size_t rowsWithRules = 0;
    for (const CommandInfo& command : link::kCommandTable) {
        if (command.mtype != link::kMtypeApplication || link::ChecksNothing(command.request)) continue;
        ++rowsWithRules;
        for (const Case& c : CasesOf(command.request)) {
            SCOPED_TRACE(std::string(command.name) + ": " + c.what);
            const uint16_t status = Status(command, c.p1, c.p2, c.le);
            ASSERT_NE(status, 0) << "no answer";
            if (c.refusal != link::kSwRuleKept) {
                EXPECT_EQ(status, c.refusal);
            } else {
                // The command itself answers (here: about its missing data), never the rule.
                EXPECT_NE(status, link::kSwWrongLength);
                EXPECT_NE(status, link::kSwWrongP1P2);
            }
        }
    }
    // The rows whose rules the token holds (fixed answers, PIN types, key slots, digests, ...).
    EXPECT_GE(rowsWithRules, 20u);
}

}  // namespace
}  // namespace nqx::vtoken::gm
