// What the token holds an in-application request's P1, P2 and Le to, one rule per command in the
// command table. The host builds its requests from the rule (the Le it asks for) and the virtual
// token refuses, before the command runs, a request that breaks it, with the status the token
// answers for that break.
#pragma once

#include <cstdint>

namespace nqx::link {

// Status words of a refused request.
inline constexpr uint16_t kSwRuleKept = 0x9000;
inline constexpr uint16_t kSwWrongLength = 0x6700;  // Le is not the answer's length
inline constexpr uint16_t kSwWrongP1P2 = 0x6A86;    // P1 or P2 outside the command's values

// A byte's allowed values, both ends included.
struct ByteRange {
    uint8_t low = 0x00;
    uint8_t high = 0xFF;
    constexpr bool Holds(uint8_t value) const { return value >= low && value <= high; }
};

enum class LeCheck : uint8_t {
    // The token does not hold Le to anything; `le` is what the host asks for (0: no answer data).
    kNone,
    // The answer has a fixed length: Le must be exactly `le`.
    kExact,
    // The handler holds Le to the answer it makes (its length depends on the data or the stored
    // object); `le` is the room the host asks for, 0 where the host works it out per request.
    kByAnswer,
};

struct RequestRule {
    ByteRange p1;
    ByteRange p2;
    LeCheck leCheck = LeCheck::kNone;
    uint16_t le = 0;
};

// Shorthands for the rows.
constexpr RequestRule AnswerOf(uint16_t length) {
    return {{}, {}, LeCheck::kExact, length};
}
constexpr RequestRule Asks(uint16_t le) {
    return {{}, {}, LeCheck::kNone, le};
}
constexpr RequestRule AnswerRoom(uint16_t room) {
    return {{}, {}, LeCheck::kByAnswer, room};
}
constexpr RequestRule WithP1P2(RequestRule rule, ByteRange p1, ByteRange p2) {
    rule.p1 = p1;
    rule.p2 = p2;
    return rule;
}
constexpr RequestRule OnlyP1P2(ByteRange p1, ByteRange p2) {
    return WithP1P2({}, p1, p2);
}

// Whether no request can break the rule.
constexpr bool ChecksNothing(const RequestRule& rule) {
    constexpr ByteRange kAny{};
    return rule.leCheck != LeCheck::kExact && rule.p1.low == kAny.low && rule.p1.high == kAny.high &&
           rule.p2.low == kAny.low && rule.p2.high == kAny.high;
}

// The status the token answers for a request under `rule`: kSwRuleKept when it keeps the rule. Le
// is looked at first, then P1 and P2.
constexpr uint16_t RuleStatus(const RequestRule& rule, uint8_t p1, uint8_t p2, uint16_t le) {
    if (rule.leCheck == LeCheck::kExact && le != rule.le) return kSwWrongLength;
    if (!rule.p1.Holds(p1) || !rule.p2.Holds(p2)) return kSwWrongP1P2;
    return kSwRuleKept;
}

}  // namespace nqx::link
