// NQLComm's token operations reach one open token through the command channel of the protocol
// library (skf/protocol); the product's channel is the token link.
#pragma once

#include "protocol/command_channel.h"

namespace nqlcomm {

// The command set NQLComm shares with the virtual token.
namespace proto = nqx::proto;

using proto::CommandChannel;
using proto::kStatusLinkFailed;
using proto::Reply;

}  // namespace nqlcomm
