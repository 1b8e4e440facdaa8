// A GM/T application that loads NQL_GM_7702.dll from the install folder with LoadLibrary and calls
// only its exports, declared here from the GM/T 0016 interface as any application declares them.
// PINs are typed on the token (nqx-vtoken's control lines) when it asks; what the token computes
// is checked with OpenSSL.
#include <windows.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "token_user.h"

namespace outside {
namespace {

using Bytes = std::vector<uint8_t>;
using DEVHANDLE = void*;
using HAPPLICATION = void*;
using HCONTAINER = void*;
using HKEYHANDLE = void*;

#pragma pack(push, 1)
struct BLOCKCIPHERPARAM {
    uint8_t IV[32];
    ULONG IVLen;
    ULONG PaddingType;
    ULONG FeedBitLen;
};
struct ECCPUBLICKEYBLOB {
    ULONG BitLen;
    uint8_t X[64];
    uint8_t Y[64];
};
struct ECCSIGNATUREBLOB {
    uint8_t r[64];
    uint8_t s[64];
};
#pragma pack(pop)

constexpr ULONG SAR_OK = 0;
constexpr ULONG SAR_FAIL = 0x0A000001;
constexpr ULONG SAR_PIN_INCORRECT = 0x0A000024;
constexpr ULONG SAR_PIN_LOCKED = 0x0A000025;
constexpr ULONG SAR_CANCELLED_ON_TOKEN = 0x0A006401;
constexpr ULONG SAR_PROMPT_BUSY = 0x0A006400;  // the token shows another program's PIN prompt
constexpr ULONG SGD_SM4_CBC = 0x00000402;
constexpr ULONG SGD_SM2_1 = 0x00020100;
constexpr ULONG SECURE_USER_ACCOUNT = 0x10;
constexpr ULONG SECURE_ANYONE_ACCOUNT = 0xFF;
constexpr ULONG USER_TYPE = 1;
constexpr size_t kLabelOffset = 130;  // in DEVINFO: version, manufacturer, issuer, then the label
constexpr uint8_t kFactoryDeviceKey[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                           '1', '2', '3', '4', '5', '6', '7', '8'};
constexpr char kApp[] = "OUTSIDE";
constexpr char kAdminPin[] = "87654321";
constexpr char kUserPin[] = "11223344";
// Between the program drawing random numbers and the one it draws beside.
constexpr wchar_t kDrawingEvent[] = L"NqxOutsideDrawingRandomNumbers";
constexpr wchar_t kStopDrawingEvent[] = L"NqxOutsideStopDrawingRandomNumbers";

// The library's exports this application uses: name and arguments (each returns ULONG).
#define OUTSIDE_SKF_EXPORTS(X)                                                                      \
    X(SKF_EnumDev, BOOL, char*, ULONG*)                                                             \
    X(SKF_ConnectDev, const char*, DEVHANDLE*)                                                      \
    X(SKF_DisConnectDev, DEVHANDLE)                                                                 \
    X(SKF_GetDevInfo, DEVHANDLE, void*)                                                             \
    X(SKF_SetLabel, DEVHANDLE, const char*)                                                         \
    X(SKF_GenRandom, DEVHANDLE, uint8_t*, ULONG)                                                    \
    X(SKF_DevAuth, DEVHANDLE, uint8_t*, ULONG)                                                      \
    X(SKF_ChangeDevAuthKey, DEVHANDLE, const uint8_t*, ULONG)                                       \
    X(SKF_CreateApplication, DEVHANDLE, const char*, const char*, ULONG, const char*, ULONG, ULONG, \
      HAPPLICATION*)                                                                                \
    X(SKF_OpenApplication, DEVHANDLE, const char*, HAPPLICATION*)                                   \
    X(SKF_CloseApplication, HAPPLICATION)                                                           \
    X(SKF_DeleteApplication, DEVHANDLE, const char*)                                                \
    X(SKF_GetPINInfo, HAPPLICATION, ULONG, ULONG*, ULONG*, BOOL*)                                   \
    X(SKF_VerifyPIN, HAPPLICATION, ULONG, const char*, ULONG*)                                      \
    X(SKF_ChangePIN, HAPPLICATION, ULONG, const char*, const char*, ULONG*)                         \
    X(SKF_UnblockPIN, HAPPLICATION, const char*, const char*, ULONG*)                               \
    X(SKF_CreateFile, HAPPLICATION, const char*, ULONG, ULONG, ULONG)                               \
    X(SKF_WriteFile, HAPPLICATION, const char*, ULONG, const uint8_t*, ULONG)                       \
    X(SKF_ReadFile, HAPPLICATION, const char*, ULONG, ULONG, uint8_t*, ULONG*)                      \
    X(SKF_CreateContainer, HAPPLICATION, const char*, HCONTAINER*)                                  \
    X(SKF_CloseContainer, HCONTAINER)                                                               \
    X(SKF_GenECCKeyPair, HCONTAINER, ULONG, ECCPUBLICKEYBLOB*)                                      \
    X(SKF_ECCSignData, HCONTAINER, const uint8_t*, ULONG, ECCSIGNATUREBLOB*)                        \
    X(SKF_ExportPublicKey, HCONTAINER, BOOL, uint8_t*, ULONG*)                                      \
    X(SKF_SetSymmKey, DEVHANDLE, const uint8_t*, ULONG, HKEYHANDLE*)                                \
    X(SKF_EncryptInit, HKEYHANDLE, BLOCKCIPHERPARAM)                                                \
    X(SKF_Encrypt, HKEYHANDLE, const uint8_t*, ULONG, uint8_t*, ULONG*)                             \
    X(SKF_CloseHandle, HKEYHANDLE)

// The exports bound by name from the library loaded by path.
struct Skf {
#define OUTSIDE_DECLARE(name, ...) ULONG(WINAPI* name)(__VA_ARGS__) = nullptr;
    OUTSIDE_SKF_EXPORTS(OUTSIDE_DECLARE)
#undef OUTSIDE_DECLARE

    HMODULE module = nullptr;
    bool Load(const std::wstring& path) {
        module = ::LoadLibraryW(path.c_str());
        if (!module) return false;
        bool all = true;
        const auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void*>(::GetProcAddress(module, name)));
            all = all && fn;
        };
#define OUTSIDE_BIND(name, ...) bind(name, #name);
        OUTSIDE_SKF_EXPORTS(OUTSIDE_BIND)
#undef OUTSIDE_BIND
        return all;
    }
    ~Skf() {
        if (module) ::FreeLibrary(module);
    }
};

Bytes OpenSslSm4(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, const Bytes& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 16);
    int n = 0, m = 0;
    const bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(ok ? size_t(n + m) : 0);
    return out;
}

// Whether OpenSSL accepts an SM2 signature of the 32-byte value `digest` by the key in `pub`.
bool Sm2Verifies(const ECCPUBLICKEYBLOB& pub, const uint8_t digest[32], const ECCSIGNATUREBLOB& sig) {
    uint8_t point[65] = {0x04};
    std::memcpy(point + 1, pub.X + 32, 32);
    std::memcpy(point + 33, pub.Y + 32, 32);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY* key = nullptr;
    const bool made =
        EVP_PKEY_fromdata_init(from) == 1 && EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // The signature as DER: SEQUENCE { r, s }.
    ECDSA_SIG* der = ECDSA_SIG_new();
    ECDSA_SIG_set0(der, BN_bin2bn(sig.r + 32, 32, nullptr), BN_bin2bn(sig.s + 32, 32, nullptr));
    uint8_t* encoded = nullptr;
    const int encodedLength = i2d_ECDSA_SIG(der, &encoded);
    EVP_PKEY_CTX* verify = made ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    const bool ok = verify && EVP_PKEY_verify_init(verify) == 1 &&
                    EVP_PKEY_verify(verify, encoded, size_t(encodedLength), digest, 32) == 1;
    OPENSSL_free(encoded);
    ECDSA_SIG_free(der);
    EVP_PKEY_CTX_free(verify);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return ok;
}

// A second program: this test program started again to run one case of OutsideSecondProgram. It
// inherits the environment (the token's address, its control lines, the install folder).
class SecondProgram {
public:
    explicit SecondProgram(const char* test) {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line =
            L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=";
        for (const char* c = test; *c; ++c) line.push_back(wchar_t(*c));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info_))
            info_ = {};
    }
    ~SecondProgram() {
        Kill();
        if (info_.hThread) ::CloseHandle(info_.hThread);
        if (info_.hProcess) ::CloseHandle(info_.hProcess);
    }
    SecondProgram(const SecondProgram&) = delete;
    SecondProgram& operator=(const SecondProgram&) = delete;

    // Its exit code once it has ended within `ms`; nothing while it still runs.
    std::optional<DWORD> WaitForExit(DWORD ms) {
        DWORD code = 0;
        if (!info_.hProcess || ::WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(info_.hProcess, &code))
            return std::nullopt;
        return code;
    }
    // Ends it as a crash or the task manager would: nothing of it runs on.
    void Kill() {
        if (info_.hProcess && ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(info_.hProcess, 99);
            ::WaitForSingleObject(info_.hProcess, INFINITE);
        }
    }

private:
    PROCESS_INFORMATION info_{};
};

class OutsideSkf : public ::testing::Test {
protected:
    void SetUp() override {
        if (!user_.ready()) GTEST_SKIP() << "run through run-outside.sh (no nqx-vtoken given)";
        const std::wstring install = WinePath(Environment("NQX_OUTSIDE_INSTALL").c_str());
        ASSERT_TRUE(skf_.Load(install + L"\\NQL_GM_7702.dll")) << "library or an export missing";
        Connect();
    }
    void TearDown() override {
        if (app_) skf_.SKF_CloseApplication(app_);
        if (dev_) {
            if (Authenticate() == SAR_OK) skf_.SKF_DeleteApplication(dev_, kApp);
            skf_.SKF_DisConnectDev(dev_);
        }
    }
    void Connect() {
        char names[1024] = {};
        ULONG size = sizeof names;
        ASSERT_EQ(skf_.SKF_EnumDev(TRUE, names, &size), SAR_OK);
        ASSERT_NE(names[0], '\0') << "no token";
        ASSERT_EQ(skf_.SKF_ConnectDev(names, &dev_), SAR_OK);
    }
    // The device authentication: the token's random number under the device key (SM4-ECB).
    ULONG Authenticate() {
        uint8_t challenge[16] = {};
        if (const ULONG rc = skf_.SKF_GenRandom(dev_, challenge, 8); rc != SAR_OK) return rc;
        Bytes proof = OpenSslSm4(EVP_sm4_ecb(), kFactoryDeviceKey, nullptr, Bytes(challenge, challenge + 16));
        return skf_.SKF_DevAuth(dev_, proof.data(), ULONG(proof.size()));
    }
    // The application made fresh, with its user PIN allowing three tries.
    void CreateApp() {
        ASSERT_EQ(Authenticate(), SAR_OK);
        skf_.SKF_DeleteApplication(dev_, kApp);  // left by an earlier run of this test, if any
        ASSERT_EQ(
            skf_.SKF_CreateApplication(dev_, kApp, kAdminPin, 5, kUserPin, 3, SECURE_ANYONE_ACCOUNT, &app_),
            SAR_OK);
    }
    // SKF_VerifyPIN while the user types `answer` at the token.
    ULONG VerifyTyping(const std::string& answer, ULONG* retries) {
        ULONG rc = 0;
        EXPECT_EQ(
            user_.AnswerPrompts([&] { rc = skf_.SKF_VerifyPIN(app_, USER_TYPE, "", retries); }, {answer}), 1);
        return rc;
    }
    ULONG RetriesLeft() {
        ULONG max = 0, left = 0;
        BOOL isDefault = FALSE;
        EXPECT_EQ(skf_.SKF_GetPINInfo(app_, USER_TYPE, &max, &left, &isDefault), SAR_OK);
        return left;
    }

    TokenUser user_;
    Skf skf_;
    DEVHANDLE dev_ = nullptr;
    HAPPLICATION app_ = nullptr;
};

// Device authentication, a label, an application: what an application does first with a token.
TEST_F(OutsideSkf, AuthenticatedDeviceTakesALabelAndAnApplication) {
    ASSERT_EQ(Authenticate(), SAR_OK);
    ASSERT_EQ(skf_.SKF_SetLabel(dev_, "Outside"), SAR_OK);
    uint8_t info[512] = {};
    ASSERT_EQ(skf_.SKF_GetDevInfo(dev_, info), SAR_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + kLabelOffset), "Outside");
    CreateApp();
    EXPECT_EQ(RetriesLeft(), 3u);
}

// The PIN as the user types it: right, wrong with the tries left, locked; the administrator's
// unblock and a change, both typed on the token.
TEST_F(OutsideSkf, PinTypedOnTheTokenRightWrongLockedAndUnblocked) {
    CreateApp();
    ULONG retries = 99;
    EXPECT_EQ(VerifyTyping(std::string("gm-pin 0 ") + kUserPin, &retries), SAR_OK);
    EXPECT_EQ(VerifyTyping("gm-pin 0 99999999", &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 2u);
    EXPECT_EQ(VerifyTyping("gm-pin 0 99999999", &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 1u);
    EXPECT_EQ(VerifyTyping("gm-pin 0 99999999", &retries), SAR_PIN_LOCKED);
    EXPECT_EQ(RetriesLeft(), 0u);
    // Locked: even the right PIN is refused, and the token does not ask for it.
    EXPECT_EQ(skf_.SKF_VerifyPIN(app_, USER_TYPE, "", &retries), SAR_PIN_LOCKED);

    ULONG rc = 0;
    user_.AnswerPrompts([&] { rc = skf_.SKF_UnblockPIN(app_, "", "", &retries); },
                        {std::string("gm-pin 0 ") + kAdminPin + " 55667788"});
    EXPECT_EQ(rc, SAR_OK);
    user_.AnswerPrompts([&] { rc = skf_.SKF_ChangePIN(app_, USER_TYPE, "", "", &retries); },
                        {"gm-pin 0 55667788 " + std::string(kUserPin)});
    EXPECT_EQ(rc, SAR_OK);
    EXPECT_EQ(VerifyTyping(std::string("gm-pin 0 ") + kUserPin, &retries), SAR_OK);
    EXPECT_EQ(RetriesLeft(), 3u);
}

// Cancelled on the token, or the token pulled while it asks: the call fails with the documented
// code, no try is used, and the token works afterwards.
TEST_F(OutsideSkf, CancelledOrUnpluggedPromptLeavesTheTokenUsable) {
    CreateApp();
    ULONG retries = 99;
    EXPECT_EQ(VerifyTyping("gm-cancel 0", &retries), SAR_CANCELLED_ON_TOKEN);
    EXPECT_EQ(retries, 99u);

    ULONG pulled = SAR_OK;
    std::thread call([&] { pulled = skf_.SKF_VerifyPIN(app_, USER_TYPE, "", &retries); });
    ASSERT_TRUE(user_.WaitForPrompt());
    user_.Send("unplug 0");
    call.join();
    EXPECT_EQ(pulled, SAR_FAIL) << std::hex << pulled;  // no answer came
    ASSERT_TRUE(user_.SetPlugged(0, true)) << "the token did not come back";

    // A power cycle: connect again and reopen the application.
    skf_.SKF_CloseApplication(app_);
    app_ = nullptr;
    skf_.SKF_DisConnectDev(dev_);
    dev_ = nullptr;
    Connect();
    ASSERT_EQ(skf_.SKF_OpenApplication(dev_, kApp, &app_), SAR_OK);
    EXPECT_EQ(RetriesLeft(), 3u);
    EXPECT_EQ(VerifyTyping(std::string("gm-pin 0 ") + kUserPin, &retries), SAR_OK);
}

// Logged in: an SM2 key pair whose signature OpenSSL verifies, SM4 as OpenSSL computes it, and a
// file written and read back.
TEST_F(OutsideSkf, KeysCiphersAndFilesAfterTheUserLogsIn) {
    CreateApp();
    ULONG retries = 0;
    ASSERT_EQ(VerifyTyping(std::string("gm-pin 0 ") + kUserPin, &retries), SAR_OK);

    HCONTAINER container = nullptr;
    ASSERT_EQ(skf_.SKF_CreateContainer(app_, "sm2", &container), SAR_OK);
    ECCPUBLICKEYBLOB pub{};
    ASSERT_EQ(skf_.SKF_GenECCKeyPair(container, SGD_SM2_1, &pub), SAR_OK);
    EXPECT_EQ(pub.BitLen, 256u);
    ECCPUBLICKEYBLOB exported{};
    ULONG length = sizeof exported;
    ASSERT_EQ(skf_.SKF_ExportPublicKey(container, TRUE, reinterpret_cast<uint8_t*>(&exported), &length),
              SAR_OK);
    EXPECT_EQ(std::memcmp(&exported, &pub, sizeof pub), 0);
    uint8_t digest[32];
    for (size_t i = 0; i < sizeof digest; ++i) digest[i] = uint8_t(0xA5 ^ i);
    ECCSIGNATUREBLOB sig{};
    ASSERT_EQ(skf_.SKF_ECCSignData(container, digest, sizeof digest, &sig), SAR_OK);
    EXPECT_TRUE(Sm2Verifies(pub, digest, sig));
    digest[0] ^= 1;
    EXPECT_FALSE(Sm2Verifies(pub, digest, sig));
    skf_.SKF_CloseContainer(container);

    const uint8_t key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    BLOCKCIPHERPARAM param{};
    for (size_t i = 0; i < 16; ++i) param.IV[i] = uint8_t(0x30 + i);
    param.IVLen = 16;
    HKEYHANDLE sm4 = nullptr;
    ASSERT_EQ(skf_.SKF_SetSymmKey(dev_, key, SGD_SM4_CBC, &sm4), SAR_OK);
    ASSERT_EQ(skf_.SKF_EncryptInit(sm4, param), SAR_OK);
    Bytes plain(64);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 13);
    Bytes cipher(plain.size() + 16);
    ULONG cipherLength = ULONG(cipher.size());
    ASSERT_EQ(skf_.SKF_Encrypt(sm4, plain.data(), ULONG(plain.size()), cipher.data(), &cipherLength), SAR_OK);
    cipher.resize(cipherLength);
    EXPECT_EQ(cipher, OpenSslSm4(EVP_sm4_cbc(), key, param.IV, plain));
    skf_.SKF_CloseHandle(sm4);

    const Bytes contents = {'o', 'u', 't', 's', 'i', 'd', 'e', 0, 1, 2, 3, 0xFF};
    ASSERT_EQ(skf_.SKF_CreateFile(app_, "notes", 64, SECURE_ANYONE_ACCOUNT, SECURE_USER_ACCOUNT), SAR_OK);
    ASSERT_EQ(skf_.SKF_WriteFile(app_, "notes", 4, contents.data(), ULONG(contents.size())), SAR_OK);
    Bytes back(contents.size());
    ULONG got = ULONG(back.size());
    ASSERT_EQ(skf_.SKF_ReadFile(app_, "notes", 4, ULONG(back.size()), back.data(), &got), SAR_OK);
    back.resize(got);
    EXPECT_EQ(back, contents);
}

// While token 0 asks this program's user for the PIN, a second program is served on token 1 and on
// token 0 (its own PIN request refused at once as busy), and the prompt still shows when the
// second program has finished.
TEST_F(OutsideSkf, ASecondProgramIsServedWhileTheTokenAsks) {
    CreateApp();
    ASSERT_TRUE(user_.SetPlugged(1, true));
    ULONG rc = SAR_FAIL, retries = 0;
    std::thread call([&] { rc = skf_.SKF_VerifyPIN(app_, USER_TYPE, "", &retries); });
    const bool asked = user_.WaitForPrompt();
    std::optional<DWORD> second;
    bool stillAsking = false;
    if (asked) {
        SecondProgram program("OutsideSecondProgram.DISABLED_CallsEveryTokenWhileAnotherAsks");
        // A generous deadline for a loaded machine: what counts is that the prompt still shows.
        second = program.WaitForExit(120000);
        stillAsking = user_.List().find(" pin-prompt") != std::string::npos;
    }
    user_.Send(std::string("gm-pin 0 ") + kUserPin);  // the user types: the first call ends
    call.join();
    EXPECT_TRUE(user_.SetPlugged(1, false));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(second) << "the second program waited while the token asked";
    EXPECT_EQ(*second, 0u) << "the second program's calls failed";
    EXPECT_TRUE(stillAsking);
    EXPECT_EQ(rc, SAR_OK);
}

// A PIN answers the prompt that shows, and only that one: typed while the token asks nothing it is
// refused; a program killed while the token asks it takes its prompt along, so the PIN typed then
// is refused too; and the next program is asked afresh, not logged in by either.
TEST_F(OutsideSkf, ATypedPinAnswersOnlyThePromptThatShows) {
    CreateApp();
    EXPECT_TRUE(user_.Answers(std::string("gm-pin 0 ") + kUserPin, "no PIN prompt on token 0"));
    {
        SecondProgram program("OutsideSecondProgram.DISABLED_AsksForThePin");
        ASSERT_TRUE(user_.WaitForPrompt());
        program.Kill();
    }
    EXPECT_TRUE(user_.WaitForNoPrompt()) << "the killed program's prompt still shows";
    EXPECT_TRUE(user_.Answers(std::string("gm-pin 0 ") + kUserPin, "no PIN prompt on token 0"));
    ULONG retries = 0;
    EXPECT_EQ(VerifyTyping("gm-cancel 0", &retries), SAR_CANCELLED_ON_TOKEN) << "asked, not logged in";
}

// Two threads read long files (each piece of a read in several frames) on one handle while a third
// waits there at the token's PIN prompt: every read gives its own file whole, and the prompt stands
// until the user types.
TEST_F(OutsideSkf, ThreadsOnOneHandleReadFilesWhileItAsksForThePin) {
    CreateApp();
    auto contents = [](size_t size, uint8_t seed) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + seed);
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {{"first", contents(3000, 1)}, {"second", contents(3500, 2)}};
    for (const auto& f : files) {
        ASSERT_EQ(skf_.SKF_CreateFile(app_, f.name, ULONG(f.bytes.size()), SECURE_ANYONE_ACCOUNT,
                                      SECURE_ANYONE_ACCOUNT),
                  SAR_OK);
        ASSERT_EQ(skf_.SKF_WriteFile(app_, f.name, 0, f.bytes.data(), ULONG(f.bytes.size())), SAR_OK);
    }

    ULONG verified = SAR_FAIL, retries = 0;
    std::thread call([&] { verified = skf_.SKF_VerifyPIN(app_, USER_TYPE, "", &retries); });
    const bool asked = user_.WaitForPrompt();
    int wrong[2] = {};
    if (asked) {
        std::vector<std::thread> readers;
        for (int i = 0; i < 2; ++i)
            readers.emplace_back([&, i] {
                const Bytes& expected = files[i].bytes;
                for (int n = 0; n < 25; ++n) {
                    Bytes back(expected.size());
                    ULONG got = ULONG(back.size());
                    if (skf_.SKF_ReadFile(app_, files[i].name, 0, got, back.data(), &got) != SAR_OK ||
                        got != expected.size() || back != expected)
                        ++wrong[i];
                }
            });
        for (auto& reader : readers) reader.join();
    }
    const bool stillAsking = asked && user_.List().find(" pin-prompt") != std::string::npos;
    user_.Send(std::string("gm-pin 0 ") + kUserPin);
    call.join();
    ASSERT_TRUE(asked);
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_TRUE(stillAsking) << "the readers' calls ended the prompt";
    EXPECT_EQ(verified, SAR_OK) << std::hex << verified;
}

// SKF_DisConnectDev while another thread's SKF_ChangePIN waits at the token's prompt: the waiting
// call ends with an error, the prompt goes with the device, nothing was changed, and the token
// serves the next connection.
TEST_F(OutsideSkf, DisconnectWhileAnotherThreadWaitsAtThePrompt) {
    CreateApp();
    ULONG changed = SAR_OK, retries = 0;
    std::thread call([&] { changed = skf_.SKF_ChangePIN(app_, USER_TYPE, "", "", &retries); });
    const bool asked = user_.WaitForPrompt();
    const ULONG disconnected = skf_.SKF_DisConnectDev(dev_);
    dev_ = nullptr;
    call.join();
    skf_.SKF_CloseApplication(app_);
    app_ = nullptr;
    ASSERT_TRUE(asked);
    EXPECT_EQ(disconnected, SAR_OK);
    EXPECT_NE(changed, SAR_OK);
    EXPECT_TRUE(user_.WaitForNoPrompt());
    Connect();
    ASSERT_EQ(skf_.SKF_OpenApplication(dev_, kApp, &app_), SAR_OK);
    EXPECT_EQ(RetriesLeft(), 3u);
    EXPECT_EQ(VerifyTyping(std::string("gm-pin 0 ") + kUserPin, &retries), SAR_OK) << "the PIN changed";
}

// Programs that connect and end without disconnecting (ExitProcess, TerminateProcess, killed from
// outside) give back what the token held for them: far more of them than the token has channel
// slots, and one more program still connects.
TEST_F(OutsideSkf, ProgramsThatEndWithoutDisconnectingLeaveTheTokenFree) {
    const wchar_t* connected = L"NqxOutsideProgramConnected";
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, connected);
    ASSERT_NE(event, nullptr);
    const struct {
        const char* how;
        DWORD exitCode;
    } ends[] = {{"exit", 0}, {"terminate", 7}, {"killed", 99}};
    for (int i = 0; i < 20; ++i) {
        const auto& end = ends[i % 3];
        SCOPED_TRACE(std::string(end.how) + " " + std::to_string(i));
        ::ResetEvent(event);
        ::SetEnvironmentVariableA("NQX_OUTSIDE_END", end.how);
        SecondProgram program("OutsideSecondProgram.DISABLED_ConnectsAndEnds");
        if (std::string(end.how) == "killed") {
            ASSERT_EQ(::WaitForSingleObject(event, 120000), WAIT_OBJECT_0) << "it never connected";
            program.Kill();
        }
        const std::optional<DWORD> code = program.WaitForExit(120000);
        ASSERT_TRUE(code) << "it did not end";
        ASSERT_EQ(*code, end.exitCode) << "it could not connect";
    }
    ::SetEnvironmentVariableA("NQX_OUTSIDE_END", nullptr);
    ::CloseHandle(event);
    DEVHANDLE another = nullptr;
    char names[1024] = {};
    ULONG size = sizeof names;
    ASSERT_EQ(skf_.SKF_EnumDev(TRUE, names, &size), SAR_OK);
    ASSERT_EQ(skf_.SKF_ConnectDev(names, &another), SAR_OK);
    uint8_t random[8] = {};
    EXPECT_EQ(skf_.SKF_GenRandom(another, random, sizeof random), SAR_OK);
    skf_.SKF_DisConnectDev(another);
}

// SKF_ChangeDevAuthKey asks the token for a random number and sends the command MAC'd with it; the
// token keeps one random number for all its callers. While another handle of this program and
// another program draw random numbers from the same token, every change still succeeds. The key
// stays the factory one, so that each change can be checked again.
TEST_F(OutsideSkf, ChangeDevAuthKeyBesideOtherHandlesAndProgramsDrawingRandomNumbers) {
    const HANDLE drawing = ::CreateEventW(nullptr, TRUE, FALSE, kDrawingEvent);
    const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, kStopDrawingEvent);
    ASSERT_TRUE(drawing && stop);
    ::ResetEvent(drawing);
    ::ResetEvent(stop);
    char names[1024] = {};
    ULONG size = sizeof names;
    DEVHANDLE sibling = nullptr;
    ASSERT_EQ(skf_.SKF_EnumDev(TRUE, names, &size), SAR_OK);
    ASSERT_EQ(skf_.SKF_ConnectDev(names, &sibling), SAR_OK);
    std::atomic<bool> done{false};
    std::atomic<int> draws{0}, wrongDraws{0};
    std::thread drawer([&] {
        while (!done) {
            uint8_t random[8] = {};
            if (skf_.SKF_GenRandom(sibling, random, sizeof random) != SAR_OK) ++wrongDraws;
            ++draws;
        }
    });
    int changed = 0;
    std::map<ULONG, int> failures;
    std::optional<DWORD> second;
    {
        SecondProgram program("OutsideSecondProgram.DISABLED_DrawsRandomNumbersUntilTold");
        const bool started = ::WaitForSingleObject(drawing, 120000) == WAIT_OBJECT_0;
        const int drawsBefore = draws;
        for (int i = 0; started && i < 150; ++i) {
            const ULONG rc = skf_.SKF_ChangeDevAuthKey(dev_, kFactoryDeviceKey, sizeof kFactoryDeviceKey);
            if (rc == SAR_OK)
                ++changed;
            else
                ++failures[rc];
        }
        const int drawsDuring = draws - drawsBefore;
        ::SetEvent(stop);
        second = program.WaitForExit(120000);
        done = true;
        drawer.join();
        EXPECT_TRUE(started) << "the second program never drew";
        EXPECT_GT(drawsDuring, 0) << "this program's other handle never drew";
    }
    skf_.SKF_DisConnectDev(sibling);
    ::CloseHandle(drawing);
    ::CloseHandle(stop);
    ASSERT_TRUE(second) << "the second program did not end";
    EXPECT_EQ(*second, 0u) << "the second program's random numbers failed";
    EXPECT_EQ(wrongDraws, 0);
    EXPECT_EQ(changed, 150) << "failed (code: times): " << ::testing::PrintToString(failures);
    EXPECT_EQ(Authenticate(), SAR_OK) << "the device key changed";
}

// The second program of the cases above: started by them, skipped in a run of its own.
class OutsideSecondProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!user_.ready()) GTEST_SKIP() << "run through run-outside.sh (no nqx-vtoken given)";
        ASSERT_TRUE(skf_.Load(WinePath(Environment("NQX_OUTSIDE_INSTALL").c_str()) + L"\\NQL_GM_7702.dll"));
        char names[1024] = {};
        ULONG size = sizeof names;
        ASSERT_EQ(skf_.SKF_EnumDev(TRUE, names, &size), SAR_OK);
        for (const char* name = names; *name; name += std::strlen(name) + 1) names_.emplace_back(name);
    }
    // Token 0's application of the first program, open in this one.
    void OpenApp(DEVHANDLE* dev, HAPPLICATION* app) {
        ASSERT_EQ(skf_.SKF_ConnectDev(names_.at(0).c_str(), dev), SAR_OK);
        ASSERT_EQ(skf_.SKF_OpenApplication(*dev, kApp, app), SAR_OK);
    }

    TokenUser user_;
    Skf skf_;
    std::vector<std::string> names_;
};

TEST_F(OutsideSecondProgram, DISABLED_CallsEveryTokenWhileAnotherAsks) {
    ASSERT_EQ(names_.size(), 2u);
    for (const std::string& name : names_) {
        DEVHANDLE dev = nullptr;
        ASSERT_EQ(skf_.SKF_ConnectDev(name.c_str(), &dev), SAR_OK) << name;
        uint8_t random[8] = {};
        EXPECT_EQ(skf_.SKF_GenRandom(dev, random, sizeof random), SAR_OK) << name;
        skf_.SKF_DisConnectDev(dev);
    }
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    OpenApp(&dev, &app);
    ULONG retries = 0;
    EXPECT_EQ(skf_.SKF_VerifyPIN(app, USER_TYPE, "", &retries), SAR_PROMPT_BUSY);
    skf_.SKF_CloseApplication(app);
    skf_.SKF_DisConnectDev(dev);
}

// Connects to token 0 and ends as NQX_OUTSIDE_END says, never disconnecting: "exit"
// (ExitProcess 0), "terminate" (TerminateProcess on itself, 7) or "killed" (waits to be killed once
// it has said so through the event).
TEST_F(OutsideSecondProgram, DISABLED_ConnectsAndEnds) {
    const std::string how = Environment("NQX_OUTSIDE_END");
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(skf_.SKF_ConnectDev(names_.at(0).c_str(), &dev), SAR_OK);
    uint8_t random[8] = {};
    ASSERT_EQ(skf_.SKF_GenRandom(dev, random, sizeof random), SAR_OK);
    if (how == "exit") ::ExitProcess(0);
    if (how == "terminate") ::TerminateProcess(::GetCurrentProcess(), 7);
    if (HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"NqxOutsideProgramConnected")) {
        ::SetEvent(event);
        ::CloseHandle(event);
    }
    ::Sleep(INFINITE);
}

// Draws random numbers from token 0 until told to stop, having said once that it draws.
TEST_F(OutsideSecondProgram, DISABLED_DrawsRandomNumbersUntilTold) {
    const HANDLE drawing = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kDrawingEvent);
    const HANDLE stop = ::OpenEventW(SYNCHRONIZE, FALSE, kStopDrawingEvent);
    ASSERT_TRUE(drawing && stop);
    DEVHANDLE dev = nullptr;
    ASSERT_EQ(skf_.SKF_ConnectDev(names_.at(0).c_str(), &dev), SAR_OK);
    int wrong = 0;
    for (bool first = true; ::WaitForSingleObject(stop, 0) != WAIT_OBJECT_0; first = false) {
        uint8_t random[8] = {};
        if (skf_.SKF_GenRandom(dev, random, sizeof random) != SAR_OK) ++wrong;
        if (first) ::SetEvent(drawing);
    }
    EXPECT_EQ(wrong, 0);
    skf_.SKF_DisConnectDev(dev);
    ::CloseHandle(drawing);
    ::CloseHandle(stop);
}

// Waits at the token's PIN prompt until it is killed.
TEST_F(OutsideSecondProgram, DISABLED_AsksForThePin) {
    DEVHANDLE dev = nullptr;
    HAPPLICATION app = nullptr;
    OpenApp(&dev, &app);
    ULONG retries = 0;
    skf_.SKF_VerifyPIN(app, USER_TYPE, "", &retries);
}

}  // namespace
}  // namespace outside
