// Virtual tokens with the password book, plugged into this process's token link, for the tests
// and the benchmark of NQLComm's exports.
#pragma once

#include <memory>
#include <string>
#include <deque>

#include "inproc_port.h"
#include "link/scsi_port.h"
#include "password_book.h"
#include "virtual_token.h"

namespace nqlcomm::test {

struct AttachedToken {
    std::shared_ptr<nqx::vtoken::VirtualToken> token;
    std::shared_ptr<nqx::vtoken::book::PasswordBook> book;
};

class VirtualTokens {
public:
    VirtualTokens() : port_(std::make_shared<nqx::vtoken::InprocPort>()) { nqx::link::SetScsiPort(port_); }
    ~VirtualTokens() { nqx::link::SetScsiPort(nullptr); }

    AttachedToken& Add(nqx::vtoken::book::BookOptions book = {},
                       std::chrono::milliseconds keyTimeout = std::chrono::seconds(60)) {
        nqx::vtoken::VirtualTokenOptions options;
        options.seed = 1000 + tokens_.size();
        options.serialNumber = "NQ0000000000000" + std::to_string(tokens_.size() + 1);
        options.keyTimeout = keyTimeout;
        auto token = std::make_shared<nqx::vtoken::VirtualToken>(options);
        auto installed = nqx::vtoken::book::InstallPasswordBook(*token, book);
        port_->AddToken(token);
        tokens_.push_back({token, installed});
        return tokens_.back();
    }

private:
    std::shared_ptr<nqx::vtoken::InprocPort> port_;
    std::deque<AttachedToken> tokens_;  // references stay valid as tokens are added
};

}  // namespace nqlcomm::test
