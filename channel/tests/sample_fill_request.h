// The fill request the peer programs publish before they end: a bank login with its credentials, so
// that a reader can tell whether the credential bytes outlived the writer.
#pragma once

#include <cstring>

#include "channel_writer.h"

namespace channel_test {

inline bool PublishSampleFillRequest(nqx::channel::ChannelWriter& writer) {
    tagBHOFILLINFO fill;
    std::memset(&fill, 0, sizeof(fill));
    fill.code = FILL_CODE_REQUEST;
    nqx::channel::PutField(fill.url, "https://www.bank.com/");
    nqx::channel::PutField(fill.account_id, "user");
    nqx::channel::PutField(fill.password_id, "pwd");
    nqx::channel::PutField(fill.account, "alice");
    nqx::channel::PutField(fill.password, "pw-secret");
    tagBHOCOMMAND command;
    std::memset(&command, 0, sizeof(command));
    command.nCode = FILL_CODE_REQUEST;
    nqx::channel::PutField(command.szUrl, "https://www.bank.com/");
    return writer.Open() && writer.Publish(fill, command);
}

}  // namespace channel_test
