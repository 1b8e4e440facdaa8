// The token behind the smart-key functions for tests of what they send and of hostile answers: a
// virtual token with its GM/T object model answers through the real link, every command the library
// sends is recorded, and scripted answers (malformed, short, oversized, refusals, none at all)
// replace the token's, first in first out, without reaching it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "token_access.h"
#include "virtual_gm.h"

namespace nqx::skf::test {

// What the person at the token does when it asks for a PIN.
enum class PinUser { kCorrect, kWrong, kCancel };

inline constexpr uint16_t kSwCancelled = 0x6401;

struct SentCommand {
    Bytes apdu;
    Protection protection;
};

class ScriptedGmToken final : public TokenAccess {
public:
    explicit ScriptedGmToken(vtoken::gm::GmOptions options = {});

    // Arranging the token, outside the record, as its owner would through a library of its own.
    // An application with the administrator's PIN (3 tries) and the user's (6 tries); the device
    // stays authenticated for the test.
    void AddApp(const std::string& name);
    // The application's id on the token (its two bytes as commands carry them).
    std::array<uint8_t, 2> AppId(const std::string& name);
    // The owner opens the application and logs its user in; the token keeps that state for the
    // application, so the test's handles to it share it.
    void LogIn(const std::string& app);
    // A file anyone may read and write, of size bytes, each fill.
    void AddFile(const std::string& app, const std::string& name, size_t size, uint8_t fill);
    void AddContainer(const std::string& app, const std::string& name);
    // A key pair of the given type (1 RSA, 2 SM2) made in the container.
    void AddKeyPair(const std::string& app, const std::string& container, uint32_t type);

    // The person at the token from now on; the next unblock is typed by the administrator.
    void SetUser(PinUser user);
    void AdminUnblocks();

    std::deque<ApduReply> scripted;  // answers that replace the token's, first in first out
    std::vector<SentCommand> sent;
    bool connectable = true;
    int connects = 0, disconnects = 0;

    link::ScsiPort* Port() override { return nullptr; }
    int InquireInterface(link::ScsiDevice&) override { return 0; }
    // Every path names the one virtual token.
    DeviceHandle Connect(const std::string& path) override;
    bool Disconnect(DeviceHandle device) override;
    ApduReply Exchange(DeviceHandle device, std::span<const uint8_t> apdu, Protection protection) override;

    const Bytes& Last() const { return sent.back().apdu; }

private:
    // The owner's session on the token: the application opened and its user logged in.
    HAPPLICATION OwnerApp(const std::string& name);

    VirtualGm owner_;
    std::unique_ptr<TokenAccess> link_;
};

}  // namespace nqx::skf::test
