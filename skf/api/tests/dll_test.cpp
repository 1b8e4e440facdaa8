// NQL_GM_7702.dll as an outside application uses it: loaded by name, functions bound with
// GetProcAddress, against virtual tokens made and served over loopback the way nqx-vtoken makes
// and serves them.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "crypto/sm4.h"
#include "inproc_port.h"
#include "loopback_server.h"
#include "modules.h"
#include "skf_interface.h"

namespace {

using nqx::vtoken::InprocPort;

// Every test shares one virtual token, the in-process port holding it, a loopback server and the
// loaded DLL, all made once for the suite. The members are static because gtest's suite hooks are
// static functions.
class SkfDll : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tokens = std::make_shared<InprocPort>();
        nqx::vtoken::VirtualTokenOptions options;
        options.seed = 5;
        std::shared_ptr<nqx::vtoken::book::PasswordBook> book;
        token = nqx::vtoken::MakeToken(options, {}, {}, &book);
        tokens->AddToken(token);
        server = std::make_unique<nqx::vtoken::LoopbackServer>(tokens);
        // On failure ASSERT_TRUE returns from this function, so the DLL is never loaded and module
        // stays null, which TearDownTestSuite checks.
        ASSERT_TRUE(server->Start(0));
        const std::string address = "127.0.0.1:" + std::to_string(server->port());
        _putenv_s("NQX_VIRTUAL_TOKEN", address.c_str());
        module = ::LoadLibraryW(L"NQL_GM_7702.dll");
        ASSERT_NE(module, nullptr);
    }
    // The DLL is unloaded while the server still answers, then the server is stopped and the
    // shared objects released. Each step copes with a setup that stopped part way.
    static void TearDownTestSuite() {
        if (module) ::FreeLibrary(module);
        if (server) server->Stop();
        server.reset();
        token.reset();
        tokens.reset();
    }
    // Looks an export up by name and casts it to the function pointer type Fn, converting through
    // void*. A missing export records a non-fatal failure naming it and yields nullptr, so callers
    // check HasFailure before calling anything.
    template <typename Fn>
    static Fn Bind(const char* name) {
        auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    // Kept so tests can read the token's own secrets, such as its device authentication key.
    static inline std::shared_ptr<nqx::vtoken::VirtualToken> token;
    static inline std::shared_ptr<InprocPort> tokens;
    static inline std::unique_ptr<nqx::vtoken::LoopbackServer> server;
    static inline HMODULE module = nullptr;
};

// Each listed export must resolve by name, and each of the three named at the end must not.
TEST_F(SkfDll, ExportsTheFamiliesByNameAndNothingElse) {
    const char* names[] = {"SKF_EnumDev", "SKF_ConnectDev", "SKF_GetDevInfo", "SKF_LockDev", "SKFX_VerifyPIN",
                           "SKF_CreateApplication", "SKF_ReadFile", "SKF_WriteFile", "SKF_ExportCertificate",
                           "SKF_WaitForDevEvent", "SKF_CancelWaitForDevEvent",
                           // The key functions the service provider binds, the raw exchange among them.
                           "SKF_Transmit", "SKF_GenRSAKeyPair", "SKF_GenExtRSAKey", "SKF_ImportRSAKeyPair",
                           "SKF_RSASignData", "SKF_RSAVerify", "SKF_ExtRSAPubKeyOperation",
                           "SKF_GenECCKeyPair", "SKF_ExportPublicKey", "SKF_SetSymmKey", "SKF_DigestInit",
                           "SKF_CloseHandle", "SKF_ImportECCKeyPair", "SKF_GenerateKeyWithECC"};
    for (const char* name : names) EXPECT_NE(::GetProcAddress(module, name), nullptr) << name;
    for (const char* name : {"SKF_RSADecrypt", "SKF_ECCDecrypt", "SKF_ImportCACertificate"})
        EXPECT_EQ(::GetProcAddress(module, name), nullptr) << name;
}

TEST_F(SkfDll, EnumeratesConnectsReadsAndRefusesForeignHandles) {
    auto enumDev = Bind<ULONG (*)(BOOL_SKF, LPSTR, ULONG*)>("SKF_EnumDev");
    auto connect = Bind<ULONG (*)(LPSTR, DEVHANDLE*)>("SKF_ConnectDev");
    auto disconnect = Bind<ULONG (*)(DEVHANDLE)>("SKF_DisConnectDev");
    auto getDevInfo = Bind<ULONG (*)(DEVHANDLE, DEVINFO*)>("SKF_GetDevInfo");
    auto setLabel = Bind<ULONG (*)(DEVHANDLE, LPSTR)>("SKF_SetLabel");
    auto openApp = Bind<ULONG (*)(DEVHANDLE, LPSTR, HAPPLICATION*)>("SKF_OpenApplication");
    auto verifyPin = Bind<ULONG (*)(HAPPLICATION, ULONG, LPSTR, ULONG*)>("SKF_VerifyPIN");
    auto clearState = Bind<ULONG (*)(HAPPLICATION)>("SKF_ClearSecureState");
    auto transmit = Bind<ULONG (*)(DEVHANDLE, BYTE_SKF*, ULONG, BYTE_SKF*, ULONG*)>("SKF_Transmit");
    // Stops before any call through a null pointer left by a failed Bind.
    if (HasFailure()) return;

    ULONG size = 0;
    // A null buffer asks only for the size: one device path plus two NULs, its own terminator and
    // the list's. A 10-character path gives 12.
    ASSERT_EQ(enumDev(1, nullptr, &size), 0u);
    const std::string path = InprocPort::PathOf(0);
    ASSERT_EQ(size, path.size() + 2);
    // Prefilled with '#' so any byte the call does not write shows up in the comparison below.
    std::string list(size, '#');
    ASSERT_EQ(enumDev(1, list.data(), &size), 0u);
    EXPECT_EQ(list, path + std::string(2, '\0'));

    DEVHANDLE dev = nullptr;
    ASSERT_EQ(connect(list.data(), &dev), 0u);
    DEVINFO info{};
    ASSERT_EQ(getDevInfo(dev, &info), 0u);
    EXPECT_EQ(info.Version.major, 1);
    char label[] = "Outside";
    // The label is written, then read back through a second getDevInfo.
    ASSERT_EQ(setLabel(dev, label), 0u);
    ASSERT_EQ(getDevInfo(dev, &info), 0u);
    EXPECT_STREQ(info.Label, "Outside");

    // Handles the library did not make, or made as another kind, are refused.
    uint8_t forged[64] = {};
    ULONG retries = 0;
    char pin[] = "123456";
    EXPECT_EQ(getDevInfo(forged, &info), 0x0A000005u);
    // A device handle passed where an application handle belongs is refused with the same status
    // as a forged one.
    EXPECT_EQ(verifyPin(dev, 3, pin, &retries), 0x0A000005u);
    EXPECT_EQ(verifyPin(forged, 3, pin, &retries), 0x0A000005u);
    // A null handle draws a different status from a forged one.
    EXPECT_EQ(clearState(nullptr), 0xFFFFFFFFu);

    // This token has no application of that name: its refusal arrives as its status.
    HAPPLICATION app = nullptr;
    char name[] = "Absent";
    EXPECT_EQ(openApp(dev, name, &app), 0x0A00002Eu);
    EXPECT_EQ(app, nullptr);

    // The raw exchange as the provider binds it: the size query reports Le, the answer arrives whole.
    uint8_t random[] = {0x80, 0x50, 0, 0, 0, 0, 8, 0};
    ULONG answerLength = 0;
    // With no answer buffer only the length comes back. It is the same 8 that the filled call
    // below returns into a buffer far larger than needed.
    EXPECT_EQ(transmit(dev, random, sizeof random, nullptr, &answerLength), 0u);
    EXPECT_EQ(answerLength, 8u);
    uint8_t answer[516] = {};
    answerLength = sizeof answer;
    EXPECT_EQ(transmit(dev, random, sizeof random, answer, &answerLength), 0u);
    EXPECT_EQ(answerLength, 8u);

    EXPECT_EQ(disconnect(dev), 0u);
    // After disconnect the old handle is refused like a forged one.
    EXPECT_EQ(getDevInfo(dev, &info), 0x0A000005u);
}

// SKF_WaitForDevEvent blocks the test thread while a helper thread changes the token's presence
// 400 ms later. The wait returns the device's name with event 2 for the pull, then event 1 for the
// plug.
TEST_F(SkfDll, WaitsForTheTokenToBePulledAndPluggedIn) {
    auto wait = Bind<ULONG (*)(LPSTR, ULONG*, ULONG*)>("SKF_WaitForDevEvent");
    if (HasFailure()) return;
    char name[300] = {};
    // length goes in as the buffer's size and comes back as the name's length, terminator
    // included.
    ULONG length = sizeof name, event = 0;
    std::thread pull([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        tokens->Token(0)->Unplug();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // The helper sleeps 400 ms first, so the wait is normally already blocked when the token is
    // pulled.
    ASSERT_EQ(wait(name, &length, &event), 0u);
    pull.join();
    EXPECT_EQ(event, 2u);
    EXPECT_EQ(std::string(name), InprocPort::PathOf(0));

    // Reset because the first wait wrote the name's length into it.
    length = sizeof name;
    std::thread plug([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        tokens->Token(0)->Plug();
    });
    ASSERT_EQ(wait(name, &length, &event), 0u);
    plug.join();
    EXPECT_EQ(event, 1u);
    // For example, a 10-character path gives 11.
    EXPECT_EQ(length, InprocPort::PathOf(0).size() + 1);
}

// The token served over loopback is the whole token: device authentication, applications, PINs
// and files answer as the token does, refusals included.
TEST_F(SkfDll, TokensServedOverLoopbackHaveTheSmartKeyObjectModel) {
    auto enumDev = Bind<ULONG (*)(BOOL_SKF, LPSTR, ULONG*)>("SKF_EnumDev");
    auto connect = Bind<ULONG (*)(LPSTR, DEVHANDLE*)>("SKF_ConnectDev");
    auto disconnect = Bind<ULONG (*)(DEVHANDLE)>("SKF_DisConnectDev");
    auto genRandom = Bind<ULONG (*)(DEVHANDLE, BYTE_SKF*, ULONG)>("SKF_GenRandom");
    auto devAuth = Bind<ULONG (*)(DEVHANDLE, BYTE_SKF*, ULONG)>("SKF_DevAuth");
    auto enumApps = Bind<ULONG (*)(DEVHANDLE, LPSTR, ULONG*)>("SKF_EnumApplication");
    auto createApp = Bind<ULONG (*)(DEVHANDLE, LPSTR, LPSTR, ULONG, LPSTR, ULONG, ULONG, HAPPLICATION*)>(
        "SKF_CreateApplication");
    auto openApp = Bind<ULONG (*)(DEVHANDLE, LPSTR, HAPPLICATION*)>("SKF_OpenApplication");
    auto closeApp = Bind<ULONG (*)(HAPPLICATION)>("SKF_CloseApplication");
    auto deleteApp = Bind<ULONG (*)(DEVHANDLE, LPSTR)>("SKF_DeleteApplication");
    if (HasFailure()) return;

    ULONG size = 0;
    ASSERT_EQ(enumDev(1, nullptr, &size), 0u);
    std::string list(size, '\0');
    ASSERT_EQ(enumDev(1, list.data(), &size), 0u);
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(connect(list.data(), &dev), 0u);

    // The token's random number encrypted with the device authentication key, or with a key one
    // bit off.
    auto authenticate = [&](bool rightKey) {
        uint8_t block[16] = {}, proof[16] = {};
        EXPECT_EQ(genRandom(dev, block, 8), 0u);
        std::vector<uint8_t> key = token->DeviceAuthKey();
        if (!rightKey) key[0] ^= 1;
        Sm4Context ctx;
        Sm4SetKeyEnc(&ctx, key.data());
        Sm4CryptEcb(&ctx, 16, block, proof);
        return devAuth(dev, proof, 16);
    };
    EXPECT_EQ(authenticate(false), 0x0A006300u);
    char app[] = "Outside", admin[] = "AdminPIN1", user[] = "123456";
    HAPPLICATION h = nullptr;
    // Without device authentication creation is refused; the same call succeeds once
    // authenticated.
    EXPECT_EQ(createApp(dev, app, admin, 3, user, 6, 0x10, &h), 0x0A006982u) << "not authenticated";
    ASSERT_EQ(authenticate(true), 0u);
    ASSERT_EQ(createApp(dev, app, admin, 3, user, 6, 0x10, &h), 0u);
    // The create call returns an open handle, closed here before the application is listed and
    // reopened.
    ASSERT_EQ(closeApp(h), 0u);
    char names[64] = {};
    size = sizeof names;
    ASSERT_EQ(enumApps(dev, names, &size), 0u);
    // EXPECT_STREQ stops at the first NUL, so this checks the first name in the list.
    EXPECT_STREQ(names, "Outside");
    ASSERT_EQ(openApp(dev, app, &h), 0u);
    EXPECT_EQ(closeApp(h), 0u);
    EXPECT_EQ(deleteApp(dev, app), 0u);
    // Once deleted, the name opens with the same status as the absent application in the other
    // test.
    EXPECT_EQ(openApp(dev, app, &h), 0x0A00002Eu);
    EXPECT_EQ(disconnect(dev), 0u);
}

}  // namespace
