// The client side of nqx-vtoken: a SCSI port whose devices are virtual tokens served on
// 127.0.0.1. Built only with the virtual token option.
//
// Protocol (TCP, each message a u32 big-endian length followed by that many bytes):
//   request  u8 op, then per op:
//     1 enumerate        -                                   -> u8 ok, u16 count, (u16 len, path)*
//     2 list drives      -                                   -> u8 ok, u16 count, letters
//     3 open             u16 len, path                       -> u8 ok, u32 device id
//     4 pass-through     u32 id, u8 form, u8 dir, u8 cdb len, cdb, u32 data length, [data if out]
//                                                            -> u8 ok, u32 transferred, [data if in]
//     5 close            u32 id                              -> u8 ok
//   Every connection is one client; its devices close with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/scsi_port.h"

namespace nqx::link {

enum class LoopbackOp : uint8_t { kEnumerate = 1, kListDrives = 2, kOpen = 3, kPassThrough = 4, kClose = 5 };
inline constexpr uint32_t kLoopbackMaxMessage = 1u << 20;

// "127.0.0.1:<port>" (only the loopback address is accepted); null when malformed or not built in.
std::shared_ptr<ScsiPort> MakeLoopbackScsiPort(const std::string& address);

}  // namespace nqx::link
