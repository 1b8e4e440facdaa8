// The key commands of the GM/T object model meet hostile requests straight at the handler (on the
// host under the sanitizers): random data behind real and foreign ids, random P1, P2 and Le. The
// token answers every one with a status, and its keys still work afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "gm_token.h"

namespace nqx::vtoken::gm {
namespace {

constexpr uint8_t kKeyCommands[] = {0x52, 0x54, 0x56, 0x58, 0x5A, 0x5C, 0x70, 0x72, 0x74, 0x76, 0x78, 0x7A,
                                    0x7C, 0x7E, 0x7F, 0x82, 0x84, 0x86, 0x88, 0xA0, 0xE8, 0xEA, 0xEC};

class GmHostile : public ::testing::Test {
protected:
    GmHostile() {
        VirtualTokenOptions options;
        options.seed = 11;
        token = std::make_unique<VirtualToken>(options);
        // An application with a user PIN, an RSA and an SM2 container with both key pairs each.
        Model model;
        AppObject app;
        app.id = 0x0101;
        std::array<uint8_t, 16> salt{};
        app.user.Set("123456", salt);
        app.user.maxRetries = app.user.retriesLeft = 6;
        ContainerObject rsa, sm2;
        rsa.id = 0x0A01;
        sm2.id = 0x0A02;
        for (size_t slot : {0, 1}) {
            UniquePkey key = RsaGenerate(1024);
            rsa.keys[slot] = {kKeyRsa, RsaToDer(key.get())};
            sm2.keys[slot] = {kKeyEcc, Sm2Generate()};
        }
        app.containers["R"] = rsa;
        app.containers["E"] = sm2;
        model.apps["App"] = app;
        token->state().Put("gm/model", model.Serialize());
        gm = InstallGm(*token);
        gm->SetStandingPinEntry(PinEntry::Typed("123456"));
        const uint8_t name[] = {'A', 'p', 'p'}, id[] = {0x01, 0x01};
        EXPECT_EQ(Run(0x26, 0, 0, name, 10).sw, 0x9000);
        EXPECT_EQ(Run(0x18, 0, 3, id, 0).sw, 0x9000);
    }
    FamilyAnswer Run(uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data, uint16_t le) {
        FamilyRequest request{5, 0x80, ins, p1, p2, 0, true, data, le};
        return gm->Handle(request);
    }

    std::unique_ptr<VirtualToken> token;
    std::shared_ptr<GmToken> gm;
};

TEST_F(GmHostile, RandomRequestsGetAStatusAndLeaveTheKeysWorking) {
    std::mt19937 random(4242);
    const uint16_t les[] = {0, 2, 4, 64, 68, 72, 132, 135, 260, 268, 1416};
    const Bytes prefixes[] = {
        {}, {1, 1, 0x0A, 0x01}, {1, 1, 0x0A, 0x02}, {1, 1, 0x0A, 0x07}, {2, 2, 0x0A, 0x01}};
    for (int round = 0; round < 3000; ++round) {
        const uint8_t ins = kKeyCommands[random() % std::size(kKeyCommands)];
        Bytes data = prefixes[random() % std::size(prefixes)];
        // Plausible fields after the ids: bit lengths, lengths, algorithm ids.
        const uint32_t fields[] = {256, 1024, 2048, 0x401, 16, 32, 128, 0xFFFFFFFF, 1};
        for (int f = int(random() % 4); f > 0; --f) {
            const uint32_t v = fields[random() % std::size(fields)];
            if (random() % 2) {
                data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8)});
            } else {
                data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
            }
        }
        const size_t n = random() % 3 == 0 ? random() % 700 : random() % 140;
        for (size_t i = 0; i < n; ++i) data.push_back(uint8_t(random()));
        const uint16_t le = random() % 4 == 0 ? uint16_t(random()) : les[random() % std::size(les)];
        const FamilyAnswer answer = Run(ins, uint8_t(random() % 3), uint8_t(random() % 2), data, le);
        ASSERT_NE(answer.sw, 0) << "round " << round;
        ASSERT_LE(answer.data.size(), 2200u) << "round " << round;
    }
    // The keys still sign.
    Bytes sign = {1, 1, 0x0A, 0x02};
    sign.resize(4 + 32, 0x11);
    const FamilyAnswer signed_ = Run(0x74, 0, 0, sign, 68);
    EXPECT_EQ(signed_.sw, 0x9000);
    EXPECT_EQ(signed_.data.size(), 68u);
}

}  // namespace
}  // namespace nqx::vtoken::gm

namespace nqx::vtoken::gm {
namespace {

// A change the state file cannot take is answered as an internal error, never as a success.
TEST(GmState, AFailedSaveIsAnsweredAsAnError) {
    const auto folder = std::filesystem::temp_directory_path() / "nqx-gm-state-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    VirtualTokenOptions options;
    options.seed = 3;
    options.statePath = (folder / "token.state").string();
    VirtualToken token(options);
    Model model;
    AppObject app;
    app.id = 0x0101;
    app.user.Set("123456", std::array<uint8_t, 16>{});
    app.user.maxRetries = app.user.retriesLeft = 6;
    model.apps["App"] = app;
    ASSERT_TRUE(token.state().Put("gm/model", model.Serialize()));
    std::shared_ptr<GmToken> gm = InstallGm(token);
    gm->SetStandingPinEntry(PinEntry::Typed("123456"));
    const auto run = [&](uint8_t ins, uint8_t p2, std::span<const uint8_t> data, uint16_t le) {
        return gm->Handle(FamilyRequest{5, 0x80, ins, 0, p2, 0, true, data, le}).sw;
    };
    const uint8_t name[] = {'A', 'p', 'p'}, id[] = {0x01, 0x01};
    ASSERT_EQ(run(0x26, 0, name, 10), 0x9000);
    EXPECT_EQ(run(0x18, 3, id, 0), 0x9000);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(run(0x18, 3, id, 0), sw::kInternal);
}

}  // namespace
}  // namespace nqx::vtoken::gm
