// Virtual tokens with the password book, plugged into this process's token link (the process's
// SCSI port) for as long as the fixture lives. The one token fixture of every test program: each
// suite picks the numbering its expectations name (seeds and serial numbers), the model, firmware,
// state and key time-out of each token.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "inproc_port.h"
#include "password_book.h"
#include "virtual_token.h"

namespace nqx::vtoken::test {

// The two hardware generations the client tells apart by the model's first letter.
inline constexpr char16_t kFirstGen[] = u"N6E-7702";
inline constexpr char16_t kSecondGen[] = u"Q9-7740";

struct AttachedToken {
    std::shared_ptr<VirtualToken> token;
    std::shared_ptr<book::PasswordBook> book;
};

// How a suite's tokens are numbered: token n (from 1) gets the seed firstSeed + n - 1 and the serial
// number serialPrefix followed by n, zero-filled to sixteen characters.
struct TokenNumbering {
    uint64_t firstSeed = 1000;
    const char* serialPrefix = "NQ";
};

// The numbering of the client's window tests.
inline constexpr TokenNumbering kClientTokens{4000, "NQ16"};

struct TokenSetup {
    book::BookOptions book;
    book::InitialFlags flags;
    std::chrono::milliseconds keyTimeout{60000};  // the token's wait for its key
    std::string serial;                           // empty: from the numbering
    std::string label;                            // empty: the token's own
};

class VirtualTokens {
public:
    explicit VirtualTokens(TokenNumbering numbering = {});
    ~VirtualTokens();
    VirtualTokens(const VirtualTokens&) = delete;
    VirtualTokens& operator=(const VirtualTokens&) = delete;

    AttachedToken& Add(const TokenSetup& setup);
    AttachedToken& Add(book::BookOptions book = {},
                       std::chrono::milliseconds keyTimeout = std::chrono::seconds(60));
    // A token of the given model in the given state.
    AttachedToken& Add(std::u16string model, book::InitialFlags flags = {},
                       std::u16string firmware = u"1.02.003", std::string serial = {});

    AttachedToken& At(size_t index) { return tokens_.at(index); }
    size_t Count() const { return tokens_.size(); }
    InprocPort& Port() { return *port_; }

private:
    TokenNumbering numbering_;
    std::shared_ptr<InprocPort> port_;
    std::deque<AttachedToken> tokens_;  // references stay valid as tokens are added
};

}  // namespace nqx::vtoken::test
