// Virtual tokens with the password book, plugged into this process's token link (the process's
// SCSI port) for as long as the fixture lives.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "inproc_port.h"
#include "link/scsi_port.h"
#include "password_book.h"
#include "virtual_token.h"

namespace nqx::vtoken::test {

struct AttachedToken {
    std::shared_ptr<VirtualToken> token;
    std::shared_ptr<book::PasswordBook> book;
};

class VirtualTokens {
public:
    VirtualTokens() : port_(std::make_shared<InprocPort>()) { link::SetScsiPort(port_); }
    ~VirtualTokens() { link::SetScsiPort(nullptr); }
    VirtualTokens(const VirtualTokens&) = delete;
    VirtualTokens& operator=(const VirtualTokens&) = delete;

    // A token with a seeded key and serial number "NQ" and <n> in 14 digits.
    AttachedToken& Add(book::BookOptions book = {},
                       std::chrono::milliseconds keyTimeout = std::chrono::seconds(60)) {
        VirtualTokenOptions options;
        options.seed = 1000 + tokens_.size();
        // Sixteen characters whatever the count: a serial number never grows past the token's field.
        const std::string number = std::to_string(tokens_.size() + 1);
        options.serialNumber = "NQ" + std::string(14 - std::min<size_t>(number.size(), 14), '0') + number;
        options.keyTimeout = keyTimeout;
        auto token = std::make_shared<VirtualToken>(options);
        auto installed = book::InstallPasswordBook(*token, book);
        port_->AddToken(token);
        tokens_.push_back({token, installed});
        return tokens_.back();
    }

private:
    std::shared_ptr<InprocPort> port_;
    std::deque<AttachedToken> tokens_;  // references stay valid as tokens are added
};

}  // namespace nqx::vtoken::test
