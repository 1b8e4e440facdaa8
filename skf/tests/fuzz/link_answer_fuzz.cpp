// Fuzz target: answers from the fuzz input reach the real link stack (frame exchange, channel
// set-up, continuation gathering, APDU and command answer parsing) through a scripted device.
// Input: a sequence of answers, each a 2-byte big-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/token_link.h"
#include "scripted_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto port = std::make_shared<nqx::test::ScriptedPort>();
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t n = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t take = n < size - at ? n : size - at;
        port->script->answers.emplace_back(data + at, data + at + take);
        at += take;
    }
    nqx::link::TokenLink link(port);
    nqx::link::DeviceHandle device = nullptr;
    if (link.OpenSecureChannel("scripted", &device) != nqx::link::LinkResult::kOk)
        link.OpenDevice("scripted", &device);
    nqx::link::ApduReply reply;
    const uint8_t apdu[] = {0x80, 0x04, 0, 0, 0, 0, 0x1E, 0x01};
    link.ExchangeApdu(device, apdu, &reply);
    const uint8_t mac[] = {0x84, 0x12, 0, 2, 18, 0, 0,  0,  0,  0,  1,  2,  3,
                           4,    5,    6, 7, 8,  9, 10, 11, 12, 13, 14, 15, 16};
    link.ExchangeMacApdu(device, mac, &reply);
    const uint8_t payload[] = {1, 2, 3};
    nqx::link::LinkCommand command{nqx::link::kMtypeGeneral, 0x03, 0x11, 0, 0, payload};
    nqx::link::LinkAnswer answer;
    link.ExchangeCommand(device, command, &answer);
    link.CloseSecureChannel(device);
    return 0;
}
