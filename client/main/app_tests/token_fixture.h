// Virtual tokens inside the test process, plugged into this process's token link, with the
// state flags and model each test needs.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "inproc_port.h"
#include "link/scsi_port.h"
#include "password_book.h"
#include "virtual_token.h"

namespace client_test {

// Keeps virtual tokens in an in-process port that it installs as the link's SCSI port for as long
// as it lives, and clears it again on destruction. Add builds each token with a seed and serial
// derived from how many tokens came before. It then installs a password book with the given model,
// firmware and flags, registers the token with the port, and keeps token and book together.
struct TestToken {
    std::shared_ptr<nqx::vtoken::VirtualToken> token;
    std::shared_ptr<nqx::vtoken::book::PasswordBook> book;
};

class TestTokens {
public:
    TestTokens() : port_(std::make_shared<nqx::vtoken::InprocPort>()) { nqx::link::SetScsiPort(port_); }
    ~TestTokens() { nqx::link::SetScsiPort(nullptr); }

    TestToken& Add(std::u16string model, nqx::vtoken::book::InitialFlags flags = {},
                   std::u16string firmware = u"1.02.003", std::string serial = {}) {
        nqx::vtoken::VirtualTokenOptions options;
        // The first token gets seed 4000, and with no serial given the third one (size 2) gets
        // "NQ1600000000000" + "3" = "NQ16000000000003".
        options.seed = 4000 + tokens_.size();
        options.serialNumber =
            serial.empty() ? "NQ1600000000000" + std::to_string(tokens_.size() + 1) : serial;
        auto token = std::make_shared<nqx::vtoken::VirtualToken>(options);
        nqx::vtoken::book::BookOptions book;
        book.model = std::move(model);
        book.firmware = std::move(firmware);
        auto installed = nqx::vtoken::book::InstallPasswordBook(*token, book, flags);
        port_->AddToken(token);
        // A deque keeps references returned by earlier Add calls valid when later tokens are
        // appended.
        tokens_.push_back({token, installed});
        return tokens_.back();
    }

private:
    std::shared_ptr<nqx::vtoken::InprocPort> port_;
    std::deque<TestToken> tokens_;
};

inline constexpr char16_t kFirstGen[] = u"N6E-7702";
inline constexpr char16_t kSecondGen[] = u"Q9-7740";

}  // namespace client_test
