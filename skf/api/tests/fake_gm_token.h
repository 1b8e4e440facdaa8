// A test double of the token behind the smart-key functions: a small object model (applications
// with PINs and a scripted PIN-entering user, files, containers, certificates), a record of every
// command sent, and scripted answers that replace the model's for hostile cases.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "token_access.h"

namespace nqx::skf::test {

using Bytes = std::vector<uint8_t>;

// What the person at the token does when it asks for a PIN.
enum class PinUser { kCorrect, kWrong, kCancel };

inline constexpr uint16_t kSwCancelled = 0x6401;

struct FakeFile {
    uint32_t readRights = 0;
    uint32_t writeRights = 0;
    Bytes bytes;
};

struct FakeContainer {
    std::array<uint8_t, 2> id{};
    uint8_t type = 0;
    Bytes certs[2];  // encryption, signature
};

struct FakePin {
    uint8_t max = 0;
    uint8_t left = 0;
    bool isDefault = true;
};

struct FakeApp {
    std::array<uint8_t, 2> id{};
    FakePin user, admin;
    std::map<std::string, FakeFile> files;
    std::map<std::string, FakeContainer> containers;
};

struct SentCommand {
    Bytes apdu;
    Protection protection;
};

class FakeGmToken final : public TokenAccess {
public:
    // Model state, open for tests to look at and arrange.
    std::map<std::string, FakeApp> apps;
    FakePin devicePins[3] = {{5, 5, true}, {5, 5, true}, {5, 5, true}};
    PinUser user = PinUser::kCorrect;
    std::deque<ApduReply> scripted;  // answers that replace the model's, first in first out
    std::vector<SentCommand> sent;
    bool connectable = true;
    int connects = 0, disconnects = 0;

    link::ScsiPort* Port() override { return nullptr; }
    int InquireInterface(link::ScsiDevice&) override { return 0; }
    DeviceHandle Connect(const std::string& path) override;
    bool Disconnect(DeviceHandle device) override;
    ApduReply Exchange(DeviceHandle device, std::span<const uint8_t> apdu, Protection protection) override;

    const Bytes& Last() const { return sent.back().apdu; }

private:
    ApduReply Run(uint8_t ins, uint8_t p1, uint8_t p2, uint16_t le, std::span<const uint8_t> data);
    FakeApp* AppById(std::span<const uint8_t> id);
    ApduReply PinEntry(FakePin& pin, FakePin* unblocks);

    uint16_t nextAppId_ = 0x0201;
    uint16_t nextContainerId_ = 0x0A01;
    std::vector<uintptr_t> open_;
    uintptr_t nextDevice_ = 0x1000;
};

}  // namespace nqx::skf::test
