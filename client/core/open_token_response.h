// The key-press wait box's source for the token the client has open.
#pragma once

#include "NQLComm.h"
#include "device_context.h"
#include "popups/token_response.h"

class OpenTokenResponse final : public TokenResponseSource {
public:
    explicit OpenTokenResponse(const DeviceContext& device) : device_(device) {}
    TOKEN_STATUS GetResponse() override { return dev_getResponse(device_.Handle(), nullptr, 0, 0, 0); }
    void ExitWait() override { dev_exitExclusiveMode(device_.Handle()); }

private:
    const DeviceContext& device_;
};
