// One virtual token with its GM/T object model behind the library, reached through the real link:
// device authentication as a host does it, and an application "App" whose user is logged in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "crypto/sm4.h"
#include "gm_token.h"
#include "inproc_port.h"
#include "skf_library.h"

namespace nqx::skf::test {

using Bytes = std::vector<uint8_t>;

// Gives char*-taking library calls a pointer into the string's buffer, valid only while the string
// lives, which for S("App") is the end of that call's full expression.
inline char* S(const std::string& s) {
    return const_cast<char*>(s.c_str());
}

// Members are built in declaration order, so port exists before link and lib use it, and lib is
// destroyed before the link it reaches the token through.
class VirtualGm {
public:
    static constexpr const char* kUserPin = "123456";
    static constexpr const char* kAdminPin = "AdminPIN1";

    // The token is added to the port before connecting. A failed connect is only an expectation,
    // so the test goes on with dev null.
    explicit VirtualGm(std::string statePath = {}, uint64_t seed = 77, vtoken::gm::GmOptions gmOptions = {}) {
        vtoken::VirtualTokenOptions options;
        options.seed = seed;
        options.statePath = std::move(statePath);
        token = std::make_shared<vtoken::VirtualToken>(options);
        gm = vtoken::gm::InstallGm(*token, std::move(gmOptions));
        port->AddToken(token);
        std::string path = vtoken::InprocPort::PathOf(0);
        EXPECT_EQ(lib.ConnectDev(path.data(), &dev), SAR_OK);
    }

    // Device authentication: the token's random number encrypted with the key.
    ULONG Authenticate(bool rightKey = true) {
        link::DeviceHandle side = nullptr;
        // A channel of its own, apart from lib's device handle, used just to fetch the token's
        // random number.
        EXPECT_EQ(link.OpenSecureChannel(vtoken::InprocPort::PathOf(0), &side), link::LinkResult::kOk);
        link::ApduReply random;
        const uint8_t genRandom[] = {0x80, 0x50, 0, 0, 0, 0, 8, 0};
        EXPECT_EQ(link.ExchangeApdu(side, genRandom, &random), link::LinkResult::kOk);
        link.CloseSecureChannel(side);
        EXPECT_EQ(random.data.size(), 8u);
        // One SM4 block: the 8 random bytes, then 8 zero bytes. The min keeps a short reply from
        // being over-read.
        uint8_t block[16] = {}, proof[16];
        std::memcpy(block, random.data.data(), std::min<size_t>(8, random.data.size()));
        std::vector<uint8_t> key = token->DeviceAuthKey();
        // One flipped key bit gives a wrong proof, for tests of a failed authentication.
        if (!rightKey) key[0] ^= 1;
        Sm4Context ctx;
        Sm4SetKeyEnc(&ctx, key.data());
        Sm4CryptEcb(&ctx, 16, block, proof);
        return lib.DevAuth(dev, proof, 16);
    }
    void CreateApp(const std::string& name = "App") {
        EXPECT_EQ(Authenticate(), SAR_OK);
        HAPPLICATION app = nullptr;
        ASSERT_EQ(lib.CreateApplication(dev, S(name), S(kAdminPin), 3, S(kUserPin), 6, 0x10, &app), SAR_OK);
        ASSERT_EQ(lib.CloseApplication(app), SAR_OK);
    }
    // "App" created, opened and the user logged in.
    HAPPLICATION LoggedInApp() {
        CreateApp();
        // VerifyPin below is passed no PIN text; this standing entry supplies the user PIN.
        gm->SetStandingPinEntry(vtoken::gm::PinEntry::Typed(kUserPin));
        HAPPLICATION app = nullptr;
        EXPECT_EQ(lib.OpenApplication(dev, S("App"), &app), SAR_OK);
        ULONG retries = 0;
        EXPECT_EQ(lib.VerifyPin(app, 3, &retries), SAR_OK);
        return app;
    }
    HCONTAINER NewContainer(HAPPLICATION app, const std::string& name) {
        HCONTAINER c = nullptr;
        EXPECT_EQ(lib.CreateContainer(app, S(name), &c), SAR_OK);
        return c;
    }

    // One block through a session key on the token, SM4-ECB without padding; empty on failure.
    Bytes EncryptOnToken(void* key, const Bytes& block) {
        BLOCKCIPHERPARAM param{};
        // Room for one extra block. The length carries the capacity in and the written size out.
        Bytes out(block.size() + 16);
        ULONG length = ULONG(out.size());
        // Any failure yields an empty result, which an empty input block can also give.
        if (lib.CipherInit(key, param, true) != SAR_OK ||
            lib.Encrypt(key, block.data(), ULONG(block.size()), out.data(), &length) != SAR_OK)
            return {};
        out.resize(length);
        return out;
    }

    std::shared_ptr<vtoken::InprocPort> port = std::make_shared<vtoken::InprocPort>();
    std::shared_ptr<vtoken::VirtualToken> token;
    std::shared_ptr<vtoken::gm::GmToken> gm;
    link::TokenLink link{port};
    SkfLibrary lib{MakeLinkAccess(link, port)};
    DEVHANDLE dev = nullptr;
};

}  // namespace nqx::skf::test
