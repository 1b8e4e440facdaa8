// Seeded random token answers to every command family: whatever comes back, no caller buffer is
// written past its stated size and no handle is made from a failed or malformed answer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "fake_gm_token.h"
#include "skf_library.h"

namespace nqx::skf::test {
namespace {

constexpr uint8_t kGuard = 0xC7;
constexpr size_t kRoom = 64;

TEST(SkfRandomAnswers, NeverOverrunCallerBuffersNorMakeHandlesFromFailures) {
    auto fake = std::make_unique<FakeGmToken>();
    FakeGmToken* token = fake.get();
    SkfLibrary lib(std::move(fake));
    char path[] = "p";
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(lib.ConnectDev(path, &dev), SAR_OK);
    FakeApp model;
    model.id = {1, 2};
    model.files["f"] = {0, 0, Bytes(40, 1)};
    model.containers["c"] = {};
    token->apps["a"] = model;
    char a[] = "a", f[] = "f", c[] = "c";
    HAPPLICATION app = nullptr;
    ASSERT_EQ(lib.OpenApplication(dev, a, &app), SAR_OK);
    HCONTAINER container = nullptr;
    ASSERT_EQ(lib.OpenContainer(app, c, &container), SAR_OK);

    // Each call writes into `out` (kRoom bytes offered, 8 guard bytes behind) or makes a handle.
    uint8_t out[kRoom + 8];
    uint8_t big[sizeof(DEVINFO) + 8];
    ULONG length = 0, u = 0, v = 0;
    BOOL_SKF d = 0;
    void* made = nullptr;
    const std::function<ULONG()> calls[] = {
        [&] { return lib.GetDevInfo(dev, reinterpret_cast<DEVINFO*>(big)); },
        [&] { return lib.EnumApplication(dev, reinterpret_cast<char*>(out), &length); },
        [&] { return lib.EnumFiles(app, reinterpret_cast<char*>(out), &length); },
        [&] { return lib.EnumContainer(app, reinterpret_cast<char*>(out), &length); },
        [&] { return lib.ReadAppFile(app, f, 0, 40, out, &length); },
        [&] { return lib.ExportCertificate(container, 1, out, &length); },
        [&] { return lib.GetFileInfo(app, f, reinterpret_cast<FILEATTRIBUTE*>(out)); },
        [&] { return lib.GetPinInfo(app, 3, &u, &v, &d); },
        [&] { return lib.VerifyPin(app, 3, &u); },
        [&] { return lib.GetContainerType(container, &u); },
        [&] { return lib.OpenApplication(dev, a, &made); },
        [&] { return lib.CreateContainer(app, c, &made); },
    };
    const size_t writes[] = {sizeof(DEVINFO), kRoom, kRoom, kRoom, kRoom, kRoom, sizeof(FILEATTRIBUTE)};

    std::mt19937 random(20261214);
    const uint16_t statuses[] = {0x9000, 0x9000, 0x9000, 0x0024, 0x6A82, 0x002E};
    for (int round = 0; round < 3000; ++round) {
        const size_t which = random() % std::size(calls);
        ApduReply reply;
        reply.status = random() % 8 == 0 ? ApduStatus::kNoAnswer : ApduStatus::kAnswered;
        reply.sw = statuses[random() % std::size(statuses)];
        const size_t n = random() % 4 == 0 ? random() % 400 : random() % 16;
        for (size_t i = 0; i < n; ++i) reply.data.push_back(uint8_t(random()));
        if (which == 4 && random() % 2) {  // a well-formed size first, then the piece
            token->scripted.push_back({ApduStatus::kAnswered, 0x9000, {40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
        }
        token->scripted.push_back(reply);

        const size_t room = which < std::size(writes) ? std::max(writes[which], kRoom) : kRoom;
        std::memset(out, kGuard, sizeof out);
        std::memset(big, kGuard, sizeof big);
        length = kRoom;
        made = nullptr;
        const ULONG result = calls[which]();
        token->scripted.clear();

        const uint8_t* guard = which == 0 ? big + sizeof(DEVINFO) : out + std::min(room, kRoom);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(guard[i], kGuard) << "round " << round << " call " << which;
        if (result != SAR_OK) {
            ASSERT_EQ(made, nullptr) << "round " << round;
        }
        // A handle made from a random id is closed (the token may refuse) and then gone.
        if (made && which == 10) {
            lib.CloseApplication(made);
            EXPECT_EQ(lib.CloseApplication(made), SAR_INVALIDHANDLEERR);
        }
        if (made && which == 11) {
            lib.CloseContainer(made);
            EXPECT_EQ(lib.CloseContainer(made), SAR_INVALIDHANDLEERR);
        }
    }
}

}  // namespace
}  // namespace nqx::skf::test
