/*
 * Implements the test token by pairing a VirtualGm owner session with a link built on that owner's
 * port. The Add, LogIn and Set helpers drive the owner's own library or the virtual token's PIN
 * prompts, so none of that traffic is recorded. Connect, Disconnect and Exchange are what the
 * library under test calls. Exchange records every command in sent, answers from scripted in
 * order, and forwards to the real link only once that queue is empty.
 */
#include "scripted_gm_token.h"

#include <algorithm>

#include "inproc_port.h"

namespace nqx::skf::test {
namespace {

// Algorithm id handed to GenEccKeyPair whenever AddKeyPair is not asked for RSA.
constexpr ULONG kSm2Sign = 0x00020100;

}  // namespace

ScriptedGmToken::ScriptedGmToken(vtoken::gm::GmOptions options)
    : owner_({}, 77, std::move(options)), link_(MakeLinkAccess(owner_.link, owner_.port)) {
    // A failed authentication is only an expectation failure, so the object is still constructed
    // and later steps fail on their own.
    EXPECT_EQ(owner_.Authenticate(), SAR_OK);
}

void ScriptedGmToken::AddApp(const std::string& name) {
    owner_.CreateApp(name);
}

std::array<uint8_t, 2> ScriptedGmToken::AppId(const std::string& name) {
    // Asked of the token itself, not of a library's record: open, read the id, close.
    DeviceHandle device = link_->Connect(vtoken::InprocPort::PathOf(0));
    EXPECT_NE(device, nullptr);
    // Byte 4 carries the name's length and the name follows the eight header bytes; the 10 in byte
    // 6 matches the ten-byte reply checked below.
    Bytes open = {0x80, 0x26, 0, 0, uint8_t(name.size()), 0, 10, 0};
    open.insert(open.end(), name.begin(), name.end());
    const ApduReply opened = link_->Exchange(device, open, Protection::kPlain);
    std::array<uint8_t, 2> id{};
    // Any other reply leaves the id as {0, 0}, and the expectation after this block reports the
    // name.
    if (opened.sw == 0x9000 && opened.data.size() == 10) {
        id = {opened.data[8], opened.data[9]};
        const Bytes close = {0x80, 0x28, 0, 0, 2, 0, 0, 0, id[0], id[1]};
        EXPECT_EQ(link_->Exchange(device, close, Protection::kPlain).sw, 0x9000);
    }
    EXPECT_EQ(opened.sw, 0x9000) << name;
    link_->Disconnect(device);
    return id;
}

HAPPLICATION ScriptedGmToken::OwnerApp(const std::string& name) {
    HAPPLICATION app = nullptr;
    EXPECT_EQ(owner_.lib.OpenApplication(owner_.dev, S(name), &app), SAR_OK) << name;
    // The queued entry answers the next PIN prompt, which VerifyPin raises, so the user PIN is
    // typed once for this call only.
    owner_.gm->QueuePinEntry(vtoken::gm::PinEntry::Typed(VirtualGm::kUserPin));
    ULONG retries = 0;
    EXPECT_EQ(owner_.lib.VerifyPin(app, 3, &retries), SAR_OK) << name;
    // The handle is left open; LogIn discards it, so the application stays open and logged in on
    // the token.
    return app;
}

void ScriptedGmToken::LogIn(const std::string& app) {
    OwnerApp(app);
}

void ScriptedGmToken::AddFile(const std::string& app, const std::string& name, size_t size, uint8_t fill) {
    HAPPLICATION owner = OwnerApp(app);
    ASSERT_EQ(owner_.lib.CreateAppFile(owner, S(name), ULONG(size), vtoken::gm::kRightAnyone,
                                       vtoken::gm::kRightAnyone),
              SAR_OK)
        << name;
    // The token makes a file of zeros.
    const Bytes piece(2048, fill);
    // With fill 0 nothing is written. Otherwise the file is written in 2048-byte pieces; a size of
    // 5000 writes at offsets 0, 2048 and 4096 with lengths 2048, 2048 and 904.
    for (size_t offset = 0; fill != 0 && offset < size; offset += piece.size()) {
        const ULONG length = ULONG(std::min(piece.size(), size - offset));
        ASSERT_EQ(owner_.lib.WriteAppFile(owner, S(name), ULONG(offset), piece.data(), length), SAR_OK);
    }
    owner_.lib.CloseApplication(owner);
}

void ScriptedGmToken::AddContainer(const std::string& app, const std::string& name) {
    HAPPLICATION owner = OwnerApp(app);
    HCONTAINER c = nullptr;
    ASSERT_EQ(owner_.lib.CreateContainer(owner, S(name), &c), SAR_OK) << name;
    owner_.lib.CloseContainer(c);
    owner_.lib.CloseApplication(owner);
}

void ScriptedGmToken::AddKeyPair(const std::string& app, const std::string& container, uint32_t type) {
    HAPPLICATION owner = OwnerApp(app);
    HCONTAINER c = nullptr;
    ASSERT_EQ(owner_.lib.OpenContainer(owner, S(container), &c), SAR_OK) << container;
    // Any type other than 1 makes an SM2 pair.
    if (type == 1) {
        RSAPUBLICKEYBLOB blob{};
        ASSERT_EQ(owner_.lib.GenRsaKeyPair(c, 1024, 1, &blob), SAR_OK);
    } else {
        ECCPUBLICKEYBLOB blob{};
        ASSERT_EQ(owner_.lib.GenEccKeyPair(c, kSm2Sign, &blob), SAR_OK);
    }
    owner_.lib.CloseContainer(c);
    owner_.lib.CloseApplication(owner);
}

void ScriptedGmToken::SetUser(PinUser user) {
    using vtoken::gm::PinEntry;
    // A standing entry answers every later prompt, unlike the single queued entry OwnerApp uses.
    switch (user) {
        case PinUser::kCorrect:
            // The new PIN of a change is the same PIN again, so the token stays as arranged.
            owner_.gm->SetStandingPinEntry(PinEntry::Typed(VirtualGm::kUserPin, VirtualGm::kUserPin));
            break;
        case PinUser::kWrong:
            owner_.gm->SetStandingPinEntry(PinEntry::Typed("999999", "999999"));
            break;
        case PinUser::kCancel:
            owner_.gm->SetStandingPinEntry(PinEntry::Cancel());
            break;
    }
}

void ScriptedGmToken::AdminUnblocks() {
    owner_.gm->QueuePinEntry(vtoken::gm::PinEntry::Typed(VirtualGm::kAdminPin, VirtualGm::kUserPin));
}

// The path is ignored.
DeviceHandle ScriptedGmToken::Connect(const std::string&) {
    // A refused connection is not counted in connects.
    if (!connectable) return nullptr;
    ++connects;
    return link_->Connect(vtoken::InprocPort::PathOf(0));
}

bool ScriptedGmToken::Disconnect(DeviceHandle device) {
    ++disconnects;
    return link_->Disconnect(device);
}

ApduReply ScriptedGmToken::Exchange(DeviceHandle device, std::span<const uint8_t> apdu,
                                    Protection protection) {
    // Recorded before the scripted check, so commands answered from the script still appear in
    // sent.
    sent.push_back({Bytes(apdu.begin(), apdu.end()), protection});
    if (!scripted.empty()) {
        // The device and command never reach the token for a scripted answer.
        ApduReply reply = std::move(scripted.front());
        scripted.pop_front();
        return reply;
    }
    return link_->Exchange(device, apdu, protection);
}

}  // namespace nqx::skf::test
