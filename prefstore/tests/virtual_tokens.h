// Virtual tokens with their password book, plugged into this process's token link and opened
// through NQLComm as the client opens a real one.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "NQLComm.h"
#include "inproc_port.h"
#include "link/scsi_port.h"
#include "password_book.h"
#include "virtual_token.h"

namespace nqx::test {

class VirtualTokens {
public:
    VirtualTokens() : port_(std::make_shared<vtoken::InprocPort>()) { link::SetScsiPort(port_); }
    ~VirtualTokens() {
        for (void* device : open_) CloseVXDevice(device);
        link::SetScsiPort(nullptr);
    }
    VirtualTokens(const VirtualTokens&) = delete;
    VirtualTokens& operator=(const VirtualTokens&) = delete;

    // Attaches one more token and opens it; returns the NQLComm handle.
    void* AddAndOpen() {
        vtoken::VirtualTokenOptions options;
        options.seed = 7000 + tokens_.size();
        options.serialNumber = "NQ00000000000PF" + std::to_string(tokens_.size() + 1);
        auto token = std::make_shared<vtoken::VirtualToken>(options);
        vtoken::book::InstallPasswordBook(*token, {});
        int index = port_->AddToken(token);
        tokens_.push_back(token);
        std::string path = vtoken::InprocPort::PathOf(index);
        void* device = OpenVXDevice(std::wstring(path.begin(), path.end()).c_str(), 0, nullptr, 0, nullptr,
                                    nullptr, 0, nullptr, nullptr);
        if (device != NQLCOMM_NO_DEVICE) open_.push_back(device);
        return device;
    }
    vtoken::VirtualToken& Token(size_t index) { return *tokens_.at(index); }

private:
    std::shared_ptr<vtoken::InprocPort> port_;
    std::vector<std::shared_ptr<vtoken::VirtualToken>> tokens_;
    std::vector<void*> open_;
};

}  // namespace nqx::test
