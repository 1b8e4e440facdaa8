// The virtual token's password book as a command channel, answered in process: each command goes
// straight to the book, as the token does after unsealing and reassembling its frame.
#pragma once

#include "password_book.h"
#include "protocol/command_channel.h"

namespace nqx::vtoken::test {

class BookChannel : public proto::CommandChannel {
public:
    explicit BookChannel(book::PasswordBook& book) : book_(book) {}

    proto::Reply Exchange(const proto::CommandInfo& c, uint8_t p1, uint8_t p2,
                          std::span<const uint8_t> data) override {
        ++exchanges;
        if (unplugged) return {};
        const FamilyRequest request{c.mtype, c.sendCla, c.ins, p1, p2, 0, true, data};
        const FamilyAnswer answer = book_.Handle(request);
        return {uint32_t(answer.linkStatus) << 16 | answer.sw, answer.data};
    }

    int exchanges = 0;
    bool unplugged = false;  // every exchange fails as on a pulled token

private:
    book::PasswordBook& book_;
};

}  // namespace nqx::vtoken::test
