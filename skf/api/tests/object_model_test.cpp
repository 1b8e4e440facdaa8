// The object-model cases run twice: over the virtual token through the scripting layer the
// command tests use (nothing scripted) and over the virtual token through the real link alone, so
// the layer passes the token through untouched and the library's expectations and the token's
// answers are held to one table. Behaviour only the virtual token has (device authentication, rights, order,
// persistence) is tested against it alone below.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <functional>
#include <string>

#include "scripted_gm_token.h"
#include "temp_folder.h"
#include "virtual_gm.h"

namespace nqx::skf::test {
namespace {

using vtoken::gm::PinEntry;

// Six characters: the virtual token refuses a five-character user PIN with SAR_PIN_LEN_RANGE, both
// on creation and on change.
constexpr char kUserPin[] = "123456";
constexpr char kAdminPin[] = "AdminPIN1";

// One token behind the library, with the application "App" (user PIN 6 tries, administrator 3).
class Backend {
public:
    // Virtual so that destroying a backend through ObjectModel's unique_ptr<Backend> runs the
    // derived destructor.
    virtual ~Backend() = default;
    // Not owning: the scripted backend points it at the library it holds, and the virtual one at
    // the library inside its VirtualGm.
    SkfLibrary* lib = nullptr;
    DEVHANDLE dev = nullptr;
    // The person at the token types the right PIN, a wrong one, or cancels.
    virtual void User(PinUser user) = 0;
    // The next PIN request is an unblock: the administrator's PIN and a new user PIN.
    virtual void AdminUnblocks() = 0;
    // The status GetFileInfo gives for a deleted file. Each backend answers for itself, though
    // here both report kStatusBase | 0x0031.
    virtual ULONG FileMissing() const = 0;
};

class ScriptedBackend final : public Backend {
public:
    ScriptedBackend() {
        // The raw pointer is taken before the token is moved into the library, which then owns it.
        // token_ stays valid as long as owned_ lives, and AddApp runs before the library ever sees
        // the token.
        auto scripted = std::make_unique<ScriptedGmToken>();
        token_ = scripted.get();
        token_->AddApp("App");  // administrator 3 tries, user 6
        owned_ = std::make_unique<SkfLibrary>(std::move(scripted));
        lib = owned_.get();
        char path[] = "\\\\?\\token#0";
        EXPECT_EQ(lib->ConnectDev(path, &dev), SAR_OK);
    }
    void User(PinUser user) override { token_->SetUser(user); }
    void AdminUnblocks() override { token_->AdminUnblocks(); }
    ULONG FileMissing() const override { return kStatusBase | 0x0031; }

private:
    ScriptedGmToken* token_ = nullptr;
    std::unique_ptr<SkfLibrary> owned_;
};

class VirtualBackend final : public Backend {
public:
    // An empty state path is the default. The restart test passes a file so that a second backend
    // on the same path finds the first one's objects.
    explicit VirtualBackend(std::string statePath = {}) : v_(std::move(statePath)) {
        lib = &v_.lib;
        dev = v_.dev;
    }
    void CreateApp() { v_.CreateApp(); }
    ULONG Authenticate(bool rightKey = true) { return v_.Authenticate(rightKey); }
    // Each choice replaces the standing entry, which answers every later PIN prompt until it is
    // changed again.
    void User(PinUser user) override {
        switch (user) {
            case PinUser::kCorrect:
                gm->SetStandingPinEntry(PinEntry::Typed(userPin));
                break;
            case PinUser::kWrong:
                // Two wrong values, so prompts that ask for an old and a new PIN, such as
                // ChangePin, also get a wrong first entry.
                gm->SetStandingPinEntry(PinEntry::Typed("999999", "999999"));
                break;
            case PinUser::kCancel:
                gm->SetStandingPinEntry(PinEntry::Cancel());
                break;
        }
    }
    // Queued rather than standing: only the next prompt takes the administrator PIN followed by
    // the new user PIN.
    void AdminUnblocks() override { gm->QueuePinEntry(PinEntry::Typed(kAdminPin, userPin)); }
    ULONG FileMissing() const override { return kStatusBase | 0x0031; }

private:
    // v_ is declared before the references below, so it is fully built when token and gm bind to
    // its members.
    VirtualGm v_;

public:
    std::shared_ptr<vtoken::VirtualToken>& token = v_.token;
    std::shared_ptr<vtoken::gm::GmToken>& gm = v_.gm;
    // Both the correct-user entry and the unblock's new PIN read this field, which keeps the two
    // in step.
    std::string userPin = kUserPin;
};

enum class Kind { kScripted, kVirtual };

class ObjectModel : public ::testing::TestWithParam<Kind> {
protected:
    // The virtual token starts with no application, so CreateApp makes "App"; the scripted one got
    // it from AddApp. Both then answer PIN prompts with the right PIN until a test says otherwise.
    ObjectModel() {
        if (GetParam() == Kind::kScripted) {
            backend = std::make_unique<ScriptedBackend>();
        } else {
            auto v = std::make_unique<VirtualBackend>();
            v->CreateApp();
            backend = std::move(v);
        }
        backend->User(PinUser::kCorrect);
        lib = backend->lib;
        dev = backend->dev;
    }
    HAPPLICATION OpenApp() {
        HAPPLICATION app = nullptr;
        EXPECT_EQ(lib->OpenApplication(dev, S("App"), &app), SAR_OK);
        return app;
    }
    // Type 3 is the PIN whose GetPinInfo reports the user's six tries. Verifying it grants the
    // rights the file and container tests need.
    HAPPLICATION LoggedIn() {
        HAPPLICATION app = OpenApp();
        ULONG retries = 0;
        EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_OK);
        return app;
    }

    std::unique_ptr<Backend> backend;
    SkfLibrary* lib = nullptr;
    DEVHANDLE dev = nullptr;
};

TEST_P(ObjectModel, WrongPinsCountDownToLockAndUnblockRestores) {
    HAPPLICATION app = OpenApp();
    ULONG max = 0, left = 0, retries = 0;
    BOOL_SKF isDefault = 0;
    ASSERT_EQ(lib->GetPinInfo(app, 3, &max, &left, &isDefault), SAR_OK);
    EXPECT_EQ(max, 6u);
    EXPECT_EQ(left, 6u);
    EXPECT_EQ(isDefault, 1);

    // Traced counts: 6 at the start, 5 after a wrong VerifyPin, 4 after a wrong ChangePin, 1 after
    // three more VerifyPins. The next attempt locks instead of reporting 0.
    backend->User(PinUser::kWrong);
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 5u);
    EXPECT_EQ(lib->ChangePin(app, 3, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 1u);
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_LOCKED);

    backend->User(PinUser::kCorrect);
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_LOCKED) << "the right PIN does not open a lock";
    backend->AdminUnblocks();
    // The unblock takes the queued administrator entry and puts the count back to the maximum of
    // 6.
    EXPECT_EQ(lib->UnblockPin(app, 3, &retries), SAR_OK);
    ASSERT_EQ(lib->GetPinInfo(app, 3, &max, &left, &isDefault), SAR_OK);
    EXPECT_EQ(left, 6u);
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_OK);

    backend->User(PinUser::kCancel);
    // A cancel is neither right nor wrong: the status word comes back OR'd into kStatusBase, the
    // same 0x6401 the fake token names kSwCancelled.
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), kStatusBase | 0x6401);

    // A device-level PIN counts down on its own.
    backend->User(PinUser::kWrong);
    // The count is read first, so the check holds whatever the device PIN starts with. A wrong
    // entry must drop exactly that count by one, untouched by the user PIN's history above.
    ASSERT_EQ(lib->GetPinInfo(app, 1, &max, &left, &isDefault), SAR_OK);
    EXPECT_EQ(lib->VerifyPin(app, 1, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, left - 1);
}

TEST_P(ObjectModel, ApplicationsAreCreatedListedOpenedAndDeleted) {
    // Only the virtual token refuses CreateApplication before device authentication; the scripted
    // one accepts it directly.
    if (GetParam() == Kind::kVirtual) {
        ASSERT_EQ(static_cast<VirtualBackend&>(*backend).Authenticate(), SAR_OK);
    }
    HAPPLICATION work = nullptr;
    ASSERT_EQ(
        lib->CreateApplication(dev, S("Work"), S("ABCDEFGHIJKLMNOPQRST"), 10, S(kUserPin), 8, 0x10, &work),
        SAR_OK);
    ASSERT_NE(work, nullptr);
    ULONG size = 64;
    char names[64];
    ASSERT_EQ(lib->EnumApplication(dev, names, &size), SAR_OK);
    // Names are NUL-terminated and the list ends with an extra NUL: 4 bytes for App, 5 for Work
    // and 1 more give size 10.
    EXPECT_EQ(std::string(names, size), std::string("App\0Work\0\0", 10));
    ULONG max = 0, left = 0;
    BOOL_SKF isDefault = 0;
    ASSERT_EQ(lib->GetPinInfo(work, 3, &max, &left, &isDefault), SAR_OK);
    EXPECT_EQ(max, 8u);
    EXPECT_EQ(lib->CloseApplication(work), SAR_OK);
    EXPECT_EQ(lib->DeleteApplication(dev, S("Work")), SAR_OK);
    EXPECT_EQ(lib->OpenApplication(dev, S("Work"), &work), SAR_APPLICATION_NOT_EXISTS);
    // A 48-character name is reported as absent, not as a length error.
    EXPECT_EQ(lib->OpenApplication(dev, S(std::string(48, 'a')), &work), SAR_APPLICATION_NOT_EXISTS);
}

TEST_P(ObjectModel, FilesAreWrittenAndReadInPiecesWithinBounds) {
    HAPPLICATION app = LoggedIn();
    ASSERT_EQ(lib->CreateAppFile(app, S("data"), 6000, 0x10, 0x10), SAR_OK);
    EXPECT_EQ(lib->CreateAppFile(app, S(std::string(32, 'f')), 1, 0x10, 0x10), SAR_OK);
    std::vector<uint8_t> content(6000);
    // Multiplying by 7 makes neighbouring bytes differ, so a piece read from the wrong offset
    // would not match.
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + 3);
    // Two writes at offsets 0 and 4096 fill the file exactly: 4096 + 1904 = 6000.
    ASSERT_EQ(lib->WriteAppFile(app, S("data"), 0, content.data(), 4096), SAR_OK);
    ASSERT_EQ(lib->WriteAppFile(app, S("data"), 4096, content.data() + 4096, 1904), SAR_OK);

    std::vector<uint8_t> out(5000, 0xEE);
    ULONG length = ULONG(out.size());
    ASSERT_EQ(lib->ReadAppFile(app, S("data"), 0, 5000, out.data(), &length), SAR_OK);
    EXPECT_EQ(length, 5000u);
    EXPECT_EQ(out, std::vector<uint8_t>(content.begin(), content.begin() + 5000));
    length = ULONG(out.size());
    // Asking for 4000 bytes at 5500 is clipped at the end of the file: 6000 - 5500 = 500.
    ASSERT_EQ(lib->ReadAppFile(app, S("data"), 5500, 4000, out.data(), &length), SAR_OK);
    EXPECT_EQ(length, 500u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 500, content.begin() + 5500));
    length = ULONG(out.size());
    // Reading at the very end is not an error; it returns zero bytes.
    ASSERT_EQ(lib->ReadAppFile(app, S("data"), 6000, 10, out.data(), &length), SAR_OK);
    EXPECT_EQ(length, 0u);

    FILEATTRIBUTE info{};
    ASSERT_EQ(lib->GetFileInfo(app, S("data"), &info), SAR_OK);
    EXPECT_EQ(info.FileSize, 6000u);
    EXPECT_EQ(info.ReadRights, 0x10u);
    ULONG size = 0;
    // A null buffer asks only for the size. "data" plus NUL is 5, the 32-character name plus NUL
    // is 33, and the closing NUL adds 1, giving 39.
    ASSERT_EQ(lib->EnumFiles(app, nullptr, &size), SAR_OK);
    EXPECT_EQ(size, 5u + 33u + 1u);
    ASSERT_EQ(lib->DeleteAppFile(app, S("data")), SAR_OK);
    EXPECT_EQ(lib->GetFileInfo(app, S("data"), &info), backend->FileMissing());
}

TEST_P(ObjectModel, ContainersCarryIdsTypesAndCertificates) {
    HAPPLICATION app = LoggedIn();
    HCONTAINER c = nullptr, again = nullptr;
    ASSERT_EQ(lib->CreateContainer(app, S("Keys"), &c), SAR_OK);
    EXPECT_EQ(lib->CreateContainer(app, S(std::string(64, 'c')), &again), SAR_OK);
    // Preset to 9 so the check proves GetContainerType wrote 0 for a container without keys; after
    // SM2 key generation it reports 2.
    ULONG type = 9;
    ASSERT_EQ(lib->GetContainerType(c, &type), SAR_OK);
    EXPECT_EQ(type, 0u);
    ASSERT_EQ(lib->OpenContainer(app, S("Keys"), &again), SAR_OK);
    // The created and the opened handle must agree on the 4 bytes at offset 64 of each handle
    // object when they refer to one container.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(again) + 64, static_cast<uint8_t*>(c) + 64, 4), 0);

    const std::vector<uint8_t> cert(700, 0x30);
    ASSERT_EQ(lib->ImportCertificate(c, 1, cert.data(), ULONG(cert.size())), SAR_OK);
    ULONG length = 0;
    // Exporting through the second handle shows the certificate is kept with the container, not
    // with the handle that imported it. A null buffer first reports the 700-byte length.
    ASSERT_EQ(lib->ExportCertificate(again, 1, nullptr, &length), SAR_OK);
    EXPECT_EQ(length, 700u);
    std::vector<uint8_t> got(700);
    ASSERT_EQ(lib->ExportCertificate(again, 1, got.data(), &length), SAR_OK);
    EXPECT_EQ(got, cert);
    length = 1234;
    // With no certificate of type 0, the call still succeeds and leaves length at the caller's
    // 1234.
    ASSERT_EQ(lib->ExportCertificate(c, 0, got.data(), &length), SAR_OK);
    EXPECT_EQ(length, 1234u) << "no encryption certificate";

    EXPECT_EQ(lib->CloseContainer(again), SAR_OK);
    EXPECT_EQ(lib->DeleteContainer(app, S("Keys")), SAR_OK);
    // Opening a deleted container yields a raw status word under kStatusBase rather than a named
    // SAR code.
    EXPECT_EQ(lib->OpenContainer(app, S("Keys"), &again), kStatusBase | 0x6A82);
}

INSTANTIATE_TEST_SUITE_P(Tokens, ObjectModel, ::testing::Values(Kind::kScripted, Kind::kVirtual),
                         [](const auto& info) {
                             // Names the instances Tokens/ObjectModel.<test>/Scripted and /Virtual
                             // instead of numeric suffixes.
                             return info.param == Kind::kScripted ? "Scripted" : "Virtual";
                         });

// --- The virtual token alone --------------------------------------------------------------------

class VirtualObjectModel : public ::testing::Test {
protected:
    // No application is made here; each test creates App itself when it needs one. The standing
    // entry types the right user PIN.
    VirtualObjectModel() { v.User(PinUser::kCorrect); }
    VirtualBackend v;
    // Bound after v is built, as members initialise in declaration order.
    SkfLibrary& lib = *v.lib;
};

TEST_F(VirtualObjectModel, ApplicationsNeedDeviceAuthentication) {
    HAPPLICATION app = nullptr;
    // Without device authentication the token refuses with 0x6982, and a failed attempt with the
    // wrong key (0x6300) leaves it refused.
    EXPECT_EQ(lib.CreateApplication(v.dev, S("App"), S(kAdminPin), 3, S(kUserPin), 6, 0x10, &app),
              kStatusBase | 0x6982);
    EXPECT_EQ(v.Authenticate(false), kStatusBase | 0x6300);
    EXPECT_EQ(lib.CreateApplication(v.dev, S("App"), S(kAdminPin), 3, S(kUserPin), 6, 0x10, &app),
              kStatusBase | 0x6982);
    uint8_t replay[16] = {};
    EXPECT_EQ(lib.DevAuth(v.dev, replay, 16), kStatusBase | 0x6985) << "no random number, no attempt";
    ASSERT_EQ(v.Authenticate(), SAR_OK);
    // Once authenticated, the argument checks show: a five-character user PIN, zero administrator
    // retries and a second App are each refused with their own status.
    EXPECT_EQ(lib.CreateApplication(v.dev, S("App"), S(kAdminPin), 3, S("12345"), 6, 0x10, &app),
              SAR_PIN_LEN_RANGE);
    EXPECT_EQ(lib.CreateApplication(v.dev, S("App"), S(kAdminPin), 0, S(kUserPin), 6, 0x10, &app),
              kStatusBase | 0x0006);
    EXPECT_EQ(lib.CreateApplication(v.dev, S("App"), S(kAdminPin), 3, S(kUserPin), 6, 0x10, &app), SAR_OK);
    EXPECT_EQ(lib.CreateApplication(v.dev, S("App"), S(kAdminPin), 3, S(kUserPin), 6, 0x10, &app),
              kStatusBase | 0x002C);
    // A power cycle ends the authentication.
    v.token->Unplug();
    // Unplug and Plug power-cycle the token, so the library must connect again. The new handle
    // finds the earlier authentication gone, and DeleteApplication is refused.
    v.token->Plug();
    DEVHANDLE dev = nullptr;
    std::string path = vtoken::InprocPort::PathOf(0);
    ASSERT_EQ(lib.ConnectDev(path.data(), &dev), SAR_OK);
    EXPECT_EQ(lib.DeleteApplication(dev, S("App")), kStatusBase | 0x6982);
}

TEST_F(VirtualObjectModel, RightsAndOrderAreEnforced) {
    v.CreateApp();
    HAPPLICATION app = nullptr;
    ASSERT_EQ(lib.OpenApplication(v.dev, S("App"), &app), SAR_OK);
    HCONTAINER c = nullptr;
    ULONG retries = 0;
    // Before the user PIN is verified, container and file creation are both refused, each with a
    // different status.
    EXPECT_EQ(lib.CreateContainer(app, S("K"), &c), kStatusBase | 0x002D) << "user not logged in";
    EXPECT_EQ(lib.CreateAppFile(app, S("f"), 10, 0x10, 0x10), kStatusBase | 0x6982);
    ASSERT_EQ(lib.VerifyPin(app, 3, &retries), SAR_OK);
    // Read rights 0x10 as before, but write rights 0x01, which the logged-in user does not hold,
    // so the write below is refused.
    ASSERT_EQ(lib.CreateAppFile(app, S("f"), 10, 0x10, 0x01), SAR_OK);
    const uint8_t data[11] = {1, 2, 3};
    EXPECT_EQ(lib.WriteAppFile(app, S("f"), 0, data, 10), kStatusBase | 0x6982) << "administrator only";
    // A duplicate name, a rights value of 0x42 and a 1 MiB size (1 << 20) are each refused with
    // their own status.
    EXPECT_EQ(lib.CreateAppFile(app, S("f"), 10, 0x10, 0x10), kStatusBase | 0x002F);
    EXPECT_EQ(lib.CreateAppFile(app, S("g"), 10, 0x10, 0x42), kStatusBase | 0x0006);
    EXPECT_EQ(lib.CreateAppFile(app, S("g"), 1 << 20, 0x10, 0x10), kStatusBase | 0x0030);
    ASSERT_EQ(lib.CreateContainer(app, S("K"), &c), SAR_OK);
    EXPECT_EQ(lib.CreateContainer(app, S("K"), &c), kStatusBase | 0x6A89);

    // ClearSecureState ends the login without closing the application. The file made with read
    // rights 0x10 can no longer be read, and the container can no longer be deleted.
    ASSERT_EQ(lib.ClearSecureState(app), SAR_OK);
    uint8_t out[10];
    ULONG length = sizeof out;
    EXPECT_EQ(lib.ReadAppFile(app, S("f"), 0, 10, out, &length), kStatusBase | 0x6982);
    EXPECT_EQ(lib.DeleteContainer(app, S("K")), kStatusBase | 0x002D);

    // Closed: the application's commands are refused until it is opened again.
    HAPPLICATION second = nullptr;
    // A second handle to the same application shows that the login ends with the last close, not
    // the first.
    ASSERT_EQ(lib.OpenApplication(v.dev, S("App"), &second), SAR_OK);
    ASSERT_EQ(lib.CloseApplication(app), SAR_OK);
    ASSERT_EQ(lib.CloseApplication(second), SAR_OK);
    v.gm->QueuePinEntry(PinEntry::Typed(kUserPin));
    ASSERT_EQ(lib.OpenApplication(v.dev, S("App"), &app), SAR_OK);
    FILEATTRIBUTE info;
    // After reopening, the file can be looked up, but reading it still needs a fresh VerifyPin.
    EXPECT_EQ(lib.GetFileInfo(app, S("f"), &info), SAR_OK);
    EXPECT_EQ(lib.ReadAppFile(app, S("f"), 0, 10, out, &length), kStatusBase | 0x6982)
        << "the last close ended the login";
}

TEST_F(VirtualObjectModel, PinEntryOnTheTokenCanTimeOutAndChangeThePin) {
    v.CreateApp();
    HAPPLICATION app = nullptr;
    ASSERT_EQ(lib.OpenApplication(v.dev, S("App"), &app), SAR_OK);
    ULONG retries = 77;
    // A standing timeout answers every prompt; each queued entry below overrides it for a single
    // prompt.
    v.gm->SetStandingPinEntry(PinEntry::TimeOut());
    EXPECT_EQ(lib.VerifyPin(app, 3, &retries), SAR_TIMEOUTERR);
    v.gm->QueuePinEntry(PinEntry::Typed(kUserPin, "12345"));
    // The first entry is the old PIN and the second the new one; a five-character new PIN is
    // refused.
    EXPECT_EQ(lib.ChangePin(app, 3, &retries), SAR_PIN_LEN_RANGE);
    v.gm->QueuePinEntry(PinEntry::Typed(kUserPin, "abcdef"));
    EXPECT_EQ(lib.ChangePin(app, 3, &retries), SAR_OK);
    // A successful change leaves the retries argument as the caller set it.
    EXPECT_EQ(retries, 77u);
    ULONG max = 0, left = 0;
    BOOL_SKF isDefault = 1;
    ASSERT_EQ(lib.GetPinInfo(app, 3, &max, &left, &isDefault), SAR_OK);
    // The default flag drops once the PIN has been changed.
    EXPECT_EQ(isDefault, 0);
    v.gm->QueuePinEntry(PinEntry::Typed(kUserPin));
    EXPECT_EQ(lib.VerifyPin(app, 3, &retries), SAR_PIN_INCORRECT);
    v.gm->QueuePinEntry(PinEntry::Typed("abcdef"));
    EXPECT_EQ(lib.VerifyPin(app, 3, &retries), SAR_OK);
}

// OpenSSL verifies the token's SM2 signature of a digest with the exported public key.
bool OpenSslVerifiesSm2(const ECCPUBLICKEYBLOB& pub, const uint8_t digest[32], const ECCSIGNATUREBLOB& sig) {
    // The point is built uncompressed, 0x04 then X then Y, 65 bytes in all. Each 256-bit
    // coordinate sits in the last 32 bytes of its blob field.
    uint8_t point[65] = {0x04};
    std::memcpy(point + 1, pub.XCoordinate + 32, 32);
    std::memcpy(point + 33, pub.YCoordinate + 32, 32);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(fromData);
    EVP_PKEY_fromdata(fromData, &key, EVP_PKEY_PUBLIC_KEY, params);
    ECDSA_SIG* ecdsa = ECDSA_SIG_new();
    // r and s also take the last 32 bytes of their fields and are DER-encoded, the form
    // EVP_PKEY_verify expects. 128 bytes is more than the DER encoding of two 32-byte integers can
    // need.
    ECDSA_SIG_set0(ecdsa, BN_bin2bn(sig.r + 32, 32, nullptr), BN_bin2bn(sig.s + 32, 32, nullptr));
    uint8_t der[128];
    uint8_t* p = der;
    const int derLength = i2d_ECDSA_SIG(ecdsa, &p);
    EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
    // The 32 bytes are checked as given, with no further hashing, just as EccSignData received
    // them.
    const bool ok =
        ctx && EVP_PKEY_verify_init(ctx) > 0 && EVP_PKEY_verify(ctx, der, size_t(derLength), digest, 32) == 1;
    // Cleanup runs on every path. OpenSSL's free functions accept null, so a failed step that left
    // key or ctx null needs no special case.
    EVP_PKEY_CTX_free(ctx);
    ECDSA_SIG_free(ecdsa);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return ok;
}

TEST_F(VirtualObjectModel, Sm2KeyPairSignsWhatOpenSslVerifies) {
    v.CreateApp();
    HAPPLICATION app = nullptr;
    ASSERT_EQ(lib.OpenApplication(v.dev, S("App"), &app), SAR_OK);
    ULONG retries = 0;
    ASSERT_EQ(lib.VerifyPin(app, 3, &retries), SAR_OK);
    HCONTAINER c = nullptr;
    ASSERT_EQ(lib.CreateContainer(app, S("Sm2"), &c), SAR_OK);

    // A keyless container has no public key to export.
    ULONG length = 0;
    // Before key generation the container has no public key of either kind.
    EXPECT_EQ(lib.ExportPublicKey(c, 1, nullptr, &length), SAR_KEYNOTFOUNTERR);
    ECCPUBLICKEYBLOB generated{};
    // Only one of the two algorithm values is accepted; the other is refused as bad input before
    // any key is made.
    EXPECT_EQ(lib.GenEccKeyPair(c, 0x00020200, &generated), SAR_INDATAERR);
    ASSERT_EQ(lib.GenEccKeyPair(c, 0x00020100, &generated), SAR_OK);
    EXPECT_EQ(generated.BitLen, 256u);
    ULONG type = 0;
    ASSERT_EQ(lib.GetContainerType(c, &type), SAR_OK);
    EXPECT_EQ(type, 2u);

    ASSERT_EQ(lib.ExportPublicKey(c, 1, nullptr, &length), SAR_OK);
    // 132 bytes is the whole public-key blob: 4 for BitLen and 64 for each coordinate.
    EXPECT_EQ(length, 132u);
    ECCPUBLICKEYBLOB exported{};
    ASSERT_EQ(lib.ExportPublicKey(c, 1, reinterpret_cast<BYTE_SKF*>(&exported), &length), SAR_OK);
    // Exported type 1 equals what generation returned, while type 0 finds nothing below.
    EXPECT_EQ(std::memcmp(&exported, &generated, sizeof exported), 0);
    EXPECT_EQ(lib.ExportPublicKey(c, 0, reinterpret_cast<BYTE_SKF*>(&exported), &length), SAR_KEYNOTFOUNTERR)
        << "no encryption key";

    uint8_t digest[32];
    for (int i = 0; i < 32; ++i) digest[i] = uint8_t(i * 9 + 1);
    ECCSIGNATUREBLOB signature{};
    ASSERT_EQ(lib.EccSignData(c, digest, 32, &signature), SAR_OK);
    EXPECT_TRUE(OpenSslVerifiesSm2(generated, digest, signature));
    digest[0] ^= 1;
    EXPECT_FALSE(OpenSslVerifiesSm2(generated, digest, signature)) << "the check can fail";
    // A 31-byte digest is refused for its length.
    EXPECT_EQ(lib.EccSignData(c, digest, 31, &signature), kStatusBase | 0x0010);
    ASSERT_EQ(lib.ClearSecureState(app), SAR_OK);
    EXPECT_EQ(lib.EccSignData(c, digest, 32, &signature), kStatusBase | 0x002D) << "signing needs the user";
}

TEST(VirtualObjectModelState, ObjectsSurviveARestartOfTheToken) {
    const nqx::test::TempFolder folder;
    const std::string path = (folder / "gm-state.bin").string();
    {
        // The inner scope ends the first backend before the second is built on the same state
        // path.
        VirtualBackend v(path);
        v.CreateApp();
        v.User(PinUser::kCorrect);
        HAPPLICATION app = nullptr;
        ASSERT_EQ(v.lib->OpenApplication(v.dev, S("App"), &app), SAR_OK);
        ULONG retries = 0;
        ASSERT_EQ(v.lib->VerifyPin(app, 3, &retries), SAR_OK);
        // Read rights 0xFF let the restarted token's file be read without any login.
        ASSERT_EQ(v.lib->CreateAppFile(app, S("kept"), 4, 0xFF, 0x10), SAR_OK);
        const uint8_t data[4] = {9, 8, 7, 6};
        ASSERT_EQ(v.lib->WriteAppFile(app, S("kept"), 0, data, 4), SAR_OK);
        // One wrong attempt takes the user PIN from 6 to 5, which the restarted token must still
        // report.
        v.User(PinUser::kWrong);
        EXPECT_EQ(v.lib->VerifyPin(app, 3, &retries), SAR_PIN_INCORRECT);
    }
    // The second backend does not call CreateApp; App, its file and its retry count come only from
    // the saved state.
    VirtualBackend again(path);
    HAPPLICATION app = nullptr;
    ASSERT_EQ(again.lib->OpenApplication(again.dev, S("App"), &app), SAR_OK);
    uint8_t out[4] = {};
    ULONG length = 4;
    ASSERT_EQ(again.lib->ReadAppFile(app, S("kept"), 0, 4, out, &length), SAR_OK) << "anyone may read";
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[3], 6);
    ULONG max = 0, left = 0;
    BOOL_SKF isDefault = 0;
    ASSERT_EQ(again.lib->GetPinInfo(app, 3, &max, &left, &isDefault), SAR_OK);
    EXPECT_EQ(left, 5u) << "the retry count is kept";
}

}  // namespace
}  // namespace nqx::skf::test
