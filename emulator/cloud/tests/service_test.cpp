/*
 * Drives CloudService through Handle with one JSON request per call, and checks the answer codes a
 * client would read. The ground covered is check codes, their outbox, waits, expiry and locks,
 * registration, logins and their picture captcha, binding a token, data sealed for it, firmware
 * and client offers, and file permissions. Each test runs on a new database in a temporary folder,
 * with a clock the test moves by hand through now_. Waits and expiries are therefore reached by
 * adding seconds, not by sleeping. Open rebuilds the service on the same file, so tests can see
 * that state survives and can change options between runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cloud_service.h"
#include "text/hex.h"
#include "emergency_code.h"
#include "protocol/firmware_image.h"
#include "temp_folder.h"
#include "token_data.h"

namespace nqx::vcloud {
namespace {

namespace code = nqx::cloud::code;
using nqx::cloud::Op;
using Json = nlohmann::json;

// Compact serial of the token the tests bind; kFormatted below is the same serial with spaces.
constexpr char kSerial[] = "NQ00112233445566";
constexpr char kMobile[] = "13812345678";
// The machine code of the calls made by the account's owner; kOtherMcode serves for calls from
// another machine.
constexpr char kMcode[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// Reads a hexadecimal field of an answer as bytes. at() throws on a missing field, and value()
// throws when the text does not decode, so either one fails the test.
std::vector<uint8_t> Hex(const Json& a, const char* field) {
    return nqx::text::FromHex(a.at(field).get<std::string>()).value();
}

// The database file, outbox_ and now_ outlive each Open within a test, so a rebuilt service sees
// the same state and clock.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { service_.reset(); }
    // Resets the old service before building the new one, so only one service holds the database
    // file at a time. The clock lambda reads now_ on each call, so later additions to now_ are
    // seen. outbox_ is read at each Open, so it must be set before the call that should use it.
    void Open(std::string clientRelease = {}) {
        service_.reset();
        ServiceOptions o;
        o.clientRelease = std::move(clientRelease);
        o.statePath = path_.string();
        o.seed = 7;
        o.installerBytes = 4096;
        o.clock = [this] { return now_; };
        o.outboxFile = outbox_;
        service_ = std::make_unique<CloudService>(o);
    }
    // One operation as Handle answers it, always given the same base URL.
    Json Call(Op op, Json request) { return service_->Handle(op, request, "http://127.0.0.1:9"); }
    // The code of the newest outbox entry. The outbox must not be empty, because back() on an
    // empty vector is undefined.
    std::string LastCode() { return service_->Outbox().back().code; }
    // An account with an '@' is handled as an email and any other as a mobile. The code is asked
    // for the matching address, with the other field left empty, and the register operation of
    // that kind then uses it.
    void Register(const std::string& account, const std::string& password) {
        const bool mobile = account.find('@') == std::string::npos;
        ASSERT_EQ(Call(Op::kSendCode, {{"email", mobile ? "" : account},
                                       {"mobile", mobile ? account : ""},
                                       {"purpose", "register"}})["code"],
                  0);
        ASSERT_EQ(Call(mobile ? Op::kMobileRegister : Op::kEmailRegister, {{"account", account},
                                                                           {"code", LastCode()},
                                                                           {"password", password},
                                                                           {"mcode", kMcode}})["code"],
                  0);
        // 61 s is one past the 60 s resend wait that the answer at 670 reports, so the caller may
        // send another code at once.
        now_ += 61;
    }
    // Logs in as kMobile from kMcode. An empty picture means no captcha answer is given.
    Json Login(const std::string& password, const std::string& picture = "") {
        return Call(Op::kLogin,
                    {{"account", kMobile}, {"mcode", kMcode}, {"password", password}, {"picture", picture}});
    }
    // Binds kSerial to kMobile with the password secret1, so it needs Register(kMobile, "secret1")
    // first. It then steps past the resend wait, as Register does.
    void Bind() {
        ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "bind"}})["code"], 0);
        ASSERT_EQ(Call(Op::kBindDevice, {{"serial", kSerial},
                                         {"account", kMobile},
                                         {"code", LastCode()},
                                         {"password", "secret1"},
                                         {"mcode", kMcode},
                                         {"picture", ""}})["code"],
                  0);
        now_ += 61;
    }

    nqx::test::TempFolder folder_;  // the database with its -wal and -shm files
    std::filesystem::path path_ = folder_ / "vcloud.db";
    std::string outbox_;  // the outbox file Open names; empty: none
    // The time the service's clock reports, in seconds. It only moves when a test adds to it.
    int64_t now_ = 1'800'000'000;
    std::unique_ptr<CloudService> service_;
    // The issuer key of the default options; Open never sets another, so this key opens what the
    // service seals.
    nqx::vtoken::book::IssuerKey issuer_ = ServiceOptions{}.issuerKey;
};

// A wrong code is refused. A kCheckCode with the right code does not use it up, since the mobile
// registration below still succeeds with it. Neither does the email registration that is refused
// as a bad request for a mobile account.
TEST_F(ServiceTest, RegistrationNeedsTheCodeSentAndRefusesASecondAccount) {
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "register"}})["code"], 0);
    const std::string sent = LastCode();
    EXPECT_EQ(service_->Outbox().back().target, kMobile);
    const Json wrong = {{"account", kMobile}, {"code", "000000"}, {"password", "secret1"}, {"mcode", kMcode}};
    EXPECT_EQ(Call(Op::kMobileRegister, wrong)["code"], code::kWrongCode);
    EXPECT_EQ(Call(Op::kCheckCode, {{"account", kMobile}, {"code", sent}, {"purpose", "register"}})["code"],
              0);
    EXPECT_EQ(
        Call(Op::kEmailRegister,
             {{"account", kMobile}, {"code", sent}, {"password", "secret1"}, {"mcode", kMcode}})["code"],
        code::kBadRequest);
    EXPECT_EQ(
        Call(Op::kMobileRegister,
             {{"account", kMobile}, {"code", sent}, {"password", "secret1"}, {"mcode", kMcode}})["code"],
        0);
    // The registered mobile exists, while another number gives kNoAccount.
    EXPECT_EQ(Call(Op::kAccountExist, {{"account", kMobile}})["code"], 0);
    EXPECT_EQ(Call(Op::kAccountExist, {{"account", "13900000000"}})["code"], code::kNoAccount);
    // Once past the resend wait, a register code for an address that already has an account is
    // refused with kRegistered.
    now_ += 61;
    EXPECT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "register"}})["code"],
              code::kRegistered);
}

// The database with its -wal and -shm, and the outbox of check codes, are their owner's alone
// whatever the umask, also files an earlier run left readable (-wal and -shm after a kill), from the
// service's start on.
TEST_F(ServiceTest, ItsFilesAreTheOwnersAloneWhateverTheUmask) {
    namespace fs = std::filesystem;
    // Set before Open, so the service of this test writes sent codes to this file.
    outbox_ = (folder_ / "outbox").string();
    // The database, its -wal and -shm files, and the outbox; all four must end at 0600.
    const fs::path files[] = {path_, path_.string() + "-wal", path_.string() + "-shm", outbox_};
    const struct {
        mode_t umask;
        bool leftReadable;
    } cases[] = {{0000, false}, {0022, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftReadable ? "left readable" : "made under umask 000");
        service_.reset();
        // Each round starts from no files at all, or from empty 0644 files in the second round.
        for (const fs::path& file : files) {
            fs::remove(file);
            if (!c.leftReadable) continue;
            std::ofstream{file};
            fs::permissions(file, fs::perms(0644));
        }
        // The umask stays in force through Open and the first send, so every file the service
        // makes is made under it. The old umask comes back only after that.
        const mode_t saved = ::umask(c.umask);
        Open();
        // Before any code is sent: what an earlier run left holds its check codes.
        for (const fs::path& file : files) {
            std::error_code error;
            // Only files that already exist are checked here, because the outbox may not exist
            // before a code is sent.
            if (fs::exists(file)) {
                EXPECT_EQ(fs::status(file, error).permissions(), fs::perms(0600)) << file;
            }
        }
        const Json sent = Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "register"}});
        ::umask(saved);
        ASSERT_EQ(sent["code"], 0);
        now_ += 61;
        // After the send each of the four files must exist with mode 0600. A missing file would
        // not report those permissions.
        for (const fs::path& file : files) {
            std::error_code error;
            EXPECT_EQ(fs::status(file, error).permissions(), fs::perms(0600)) << file;
        }
    }
}

// The send reports a 60 s wait, and 20 s later a refused send reports the 40 s left. The code sent
// first no longer checks after a further 300 s.
TEST_F(ServiceTest, CodesExpireAndWaitBeforeResending) {
    Register(kMobile, "secret1");
    const Json send = {{"email", ""}, {"mobile", kMobile}, {"purpose", "reset"}};
    const Json first = Call(Op::kSendCode, send);
    ASSERT_EQ(first["code"], 0);
    EXPECT_EQ(first["wait"], 60);
    now_ += 20;
    const Json early = Call(Op::kSendCode, send);
    EXPECT_EQ(early["code"], code::kSendRefused);
    EXPECT_EQ(early["wait"], 40);
    const std::string sent = LastCode();
    now_ += 300;
    EXPECT_EQ(Call(Op::kCheckCode, {{"account", kMobile}, {"code", sent}, {"purpose", "reset"}})["code"],
              code::kWrongCode);
    // By then the wait has passed, so a new code is sent and resets the password. After that only
    // the new password logs in.
    ASSERT_EQ(Call(Op::kSendCode, send)["code"], 0);
    EXPECT_EQ(Call(Op::kResetPassword, {{"account", kMobile},
                                        {"code", LastCode()},
                                        {"password", "newpass2"},
                                        {"mcode", kMcode}})["code"],
              0);
    EXPECT_EQ(Login("secret1")["code"], code::kWrongPassword);
    EXPECT_EQ(Login("newpass2")["code"], 0);
}

// Each wrong login reports the running count 1, 2, 3. kErrorTimes for this machine code gives the
// same total.
TEST_F(ServiceTest, ThreeFailedLoginsAskForThePictureShown) {
    Register(kMobile, "secret1");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Login("wrong!")["errorCount"], i);
    EXPECT_EQ(Call(Op::kErrorTimes, {{"purpose", "login"}, {"mcode", kMcode}})["count"], 3);
    // From now on the right password alone is not enough.
    EXPECT_EQ(Login("secret1")["code"], code::kWrongCode);
    const Json picture =
        Call(Op::kPicCaptcha, {{"width", 80}, {"height", 30}, {"purpose", "login"}, {"mcode", kMcode}});
    ASSERT_EQ(picture["code"], 0);
    // The captcha comes back as a hexadecimal PNG whose size is the width and height asked for.
    const auto png = Hex(picture, "png");
    // At least 24 bytes are needed to read the IHDR width and height below.
    ASSERT_GT(png.size(), 24u);
    // A PNG starts with 0x89 followed by the letters PNG.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // The 8-byte signature, the 4-byte chunk length and the 4-byte type IHDR come first. So the
    // big-endian width is at bytes 16 to 19 and the height at 20 to 23.
    EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), 80);  // IHDR width
    EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), 30);
    // A width of 4000 is refused as a bad request.
    EXPECT_EQ(Call(Op::kPicCaptcha,
                   {{"width", 4000}, {"height", 30}, {"purpose", "login"}, {"mcode", kMcode}})["code"],
              code::kBadRequest);
}

// The user key and reset-time data are sealed so that only this serial's token opens them.
TEST_F(ServiceTest, BoundTokenGetsDataSealedForItAlone) {
    Register(kMobile, "secret1");
    // Before the binding, both the status and the user key answer kNoBinding.
    EXPECT_EQ(Call(Op::kBindStatus, {{"serial", kSerial}})["code"], code::kNoBinding);
    EXPECT_EQ(Call(Op::kUserKey, {{"serial", kSerial}, {"mcode", kMcode}})["code"], code::kNoBinding);
    Bind();
    EXPECT_EQ(Call(Op::kBindStatus, {{"serial", kSerial}})["code"], 0);

    const auto keyData = Hex(Call(Op::kUserKey, {{"serial", kSerial}, {"mcode", kMcode}}), "data");
    // The data must open with the issuer key under kSerial. It must not open under a serial that
    // differs only in its last digit.
    const auto opened = nqx::vtoken::book::OpenTokenData(issuer_, kSerial, keyData);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, nqx::vtoken::book::TokenDataKind::kUserKey);
    EXPECT_FALSE(nqx::vtoken::book::OpenTokenData(issuer_, "NQ00112233445567", keyData));

    // The eight characters of resetCode come back as the first eight bytes of the opened body.
    const auto reset = Hex(
        Call(Op::kResetTime, {{"serial", kSerial}, {"resetCode", "12345678"}, {"mcode", kMcode}}), "data");
    const auto clock = nqx::vtoken::book::OpenTokenData(issuer_, kSerial, reset);
    ASSERT_TRUE(clock);
    EXPECT_EQ(std::string(clock->body.begin(), clock->body.begin() + 8), "12345678");

    // With the password and an empty code, the bound account gets a 40-byte bind token, while a
    // wrong password gets kAuthFailed.
    const Json token = Call(Op::kBindToken, {{"serial", kSerial},
                                             {"account", kMobile},
                                             {"password", "secret1"},
                                             {"code", ""},
                                             {"mcode", kMcode}});
    EXPECT_EQ(Hex(token, "bindToken").size(), 40u);  // 80 hexadecimal characters
    EXPECT_EQ(Call(Op::kBindToken, {{"serial", kSerial},
                                    {"account", kMobile},
                                    {"password", "nope!!"},
                                    {"code", ""},
                                    {"mcode", kMcode}})["code"],
              code::kAuthFailed);
}

TEST_F(ServiceTest, FactoryResetAndEmergencyCodeNeedTheUnlockCode) {
    Register(kMobile, "secret1");
    Bind();
    const Json reset = {{"serial", kSerial}, {"account", kMobile}, {"password", "secret1"},
                        {"code", "111111"},  {"mcode", kMcode},    {"picture", ""}};
    // No unlock code has been sent yet, so 111111 is refused with kWrongCode.
    EXPECT_EQ(Call(Op::kResetFactory, reset)["code"], code::kWrongCode);
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "unlock"}})["code"], 0);
    const std::string unlock = LastCode();
    // kShieldAuth and then kEmergencyCode both accept the same unlock code, so neither one uses it
    // up.
    EXPECT_EQ(Call(Op::kShieldAuth, {{"serial", kSerial},
                                     {"account", kMobile},
                                     {"code", unlock},
                                     {"picture", ""},
                                     {"purpose", "unlock"},
                                     {"mcode", kMcode}})["code"],
              0);
    const Json em = Call(Op::kEmergencyCode, {{"serial", kSerial},
                                              {"account", kMobile},
                                              {"code", unlock},
                                              {"challenge", "87654321"},
                                              {"mcode", kMcode}});
    ASSERT_EQ(em["code"], 0);
    // The emergency code must equal EmergencyCode computed from the issuer key, the serial and the
    // challenge.
    EXPECT_EQ(em["emergencyCode"], EmergencyCode(issuer_, kSerial, "87654321"));
    // Past the resend wait, a second unlock code is sent, and the factory reset uses it.
    now_ += 61;
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "unlock"}})["code"], 0);
    Json good = reset;
    good["code"] = LastCode();
    // The reset answers with data of the factory-reset kind, sealed for kSerial.
    const auto data = Hex(Call(Op::kResetFactory, good), "data");
    const auto opened = nqx::vtoken::book::OpenTokenData(issuer_, kSerial, data);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, nqx::vtoken::book::TokenDataKind::kFactoryReset);
}

TEST_F(ServiceTest, FirmwareOffersAnImageTheTokenInstallsAndStateSurvivesReopening) {
    Register(kMobile, "secret1");
    Bind();
    const Json firmware =
        Call(Op::kFirmwareList, {{"mcode", kMcode}, {"model", "Q9-7740"}, {"firmware", "1.02.003"}});
    ASSERT_EQ(firmware["code"], 0);
    // The file name is the last segment of the URL, which is what File looks up.
    const std::string url = firmware["url"];
    const auto image = service_->File(url.substr(url.rfind('/') + 1));
    ASSERT_TRUE(image);
    nqx::proto::FirmwareImage parsed;
    // The image must pass CheckFirmwareImage under the maker key of the default firmware seed,
    // with 2 as its second argument. The version read from the image must equal the version
    // offered.
    EXPECT_EQ(nqx::proto::CheckFirmwareImage(nqx::proto::MakerKeyOf(ServiceOptions{}.firmwareSeed), 2, *image,
                                             &parsed),
              nqx::proto::FirmwareCheck::kOk);
    EXPECT_EQ(parsed.version, firmware["version"]);

    // Reopening on the same database keeps the binding and the password.
    Open();
    EXPECT_EQ(Call(Op::kBindStatus, {{"serial", kSerial}})["code"], 0);
    EXPECT_EQ(Login("secret1")["code"], 0);
    // For a local version of 3, the recommend list reports version 13.
    EXPECT_EQ(Call(Op::kRecommendList, {{"clientVersion", "1.6.0.261"}, {"localVersion", "3"}})["version"],
              13);
}

TEST_F(ServiceTest, ClientOfferFollowsTheReleaseAskedForAlsoInAnOlderState) {
    // Asks for the client list as version 1.6.0.261. The URL must name a file the service serves,
    // and the offered version is returned, or an empty string when it is missing.
    auto offered = [&] {
        const Json a = Call(Op::kClientList, {{"mcode", kMcode}, {"clientVersion", "1.6.0.261"}});
        EXPECT_EQ(a["code"], 0);
        const std::string url = a.value("url", "");
        EXPECT_TRUE(service_->File(url.substr(url.rfind('/') + 1)) != nullptr) << url;
        return a.value("version", "");
    };
    // Without a release asked for, the stand-in update of the update path's tests.
    EXPECT_EQ(offered(), "1.6.1.0");
    // The client's own version offers nothing to install, also from the state made above.
    Open("1.6.0.261");
    EXPECT_EQ(offered(), "1.6.0.261");
    Open();
    EXPECT_EQ(offered(), "1.6.0.261");  // the state keeps what it was last asked for
    // Asking for another release replaces the one the state kept.
    Open("1.6.1.0");
    EXPECT_EQ(offered(), "1.6.1.0");
}

// ---- Accounts guarded as a real service guards them --------------------------------------------

constexpr char kMail[] = "owner@example.com";
// A second machine code, for calls that come from a different machine than kMcode.
constexpr char kOtherMcode[] = "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210";

// None of these cases may send a code. They cover both addresses at once, an email that belongs to
// no account, neither address, and an unknown purpose.
TEST_F(ServiceTest, ACodeGoesOnlyToTheAccountsOwnAddressOfTheKindAsked) {
    Register(kMobile, "secret1");
    struct Case {
        const char* email;
        const char* mobile;
        const char* purpose;
        uint32_t code;
    };
    const Case cases[] = {
        {"attacker@example.com", kMobile, "reset", code::kBadRequest},     // two addresses
        {"attacker@example.com", kMobile, "register", code::kBadRequest},  // two addresses
        {"attacker@example.com", "", "reset", code::kNoAccount},           // not the account's
        {"", "", "reset", code::kBadRequest},
        {"", kMobile, "nonsense", code::kBadRequest},
    };
    // The outbox is counted before the cases, so the check after them shows the refusals added no
    // entry.
    const size_t before = service_->Outbox().size();
    for (const Case& c : cases)
        EXPECT_EQ(
            Call(Op::kSendCode, {{"email", c.email}, {"mobile", c.mobile}, {"purpose", c.purpose}})["code"],
            c.code)
            << c.email << " " << c.mobile << " " << c.purpose;
    EXPECT_EQ(service_->Outbox().size(), before);
    // A send with the account's own mobile and a known purpose goes to that mobile, under that
    // purpose.
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "reset"}})["code"], 0);
    EXPECT_EQ(service_->Outbox().back().target, kMobile);
    EXPECT_EQ(service_->Outbox().back().purpose, "reset");
    // A code of one purpose opens no other.
    EXPECT_EQ(
        Call(Op::kCheckCode, {{"account", kMobile}, {"code", LastCode()}, {"purpose", "unlock"}})["code"],
        code::kWrongCode);
}

TEST_F(ServiceTest, EveryPasswordCheckCountsTowardTheLockAndALockedAccountSaysSoFirst) {
    Register(kMobile, "secret1");
    Bind();
    // Three requests share the wrong password guess!. The binding and the reset come from
    // kOtherMcode, the bind token from kMcode.
    const Json bindToken = {
        {"serial", kSerial}, {"account", kMobile}, {"password", "guess!"}, {"code", ""}, {"mcode", kMcode}};
    const Json bind = {{"serial", kSerial},    {"account", kMobile},   {"code", ""},
                       {"password", "guess!"}, {"mcode", kOtherMcode}, {"picture", ""}};
    const Json reset = {{"serial", kSerial}, {"account", kMobile},   {"password", "guess!"},
                        {"code", ""},        {"mcode", kOtherMcode}, {"picture", ""}};
    // Nine wrong passwords through four doors and two machine codes.
    EXPECT_EQ(Call(Op::kBindDevice, bind)["code"], code::kRefused);
    // Refused with kWrongPassword, where the binding above gave kRefused, yet both count toward
    // the lock.
    EXPECT_EQ(Call(Op::kResetFactory, reset)["code"], code::kWrongPassword);
    EXPECT_EQ(Login("wrong!")["code"], code::kWrongPassword);
    // These two bind-token tries are the fourth and fifth wrong passwords.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Call(Op::kBindToken, bindToken)["code"], code::kAuthFailed);
    // The binding's picture is due now: without the binding code this door no longer looks at
    // passwords at all, with it (as the owner holds it) it goes on counting them.
    EXPECT_EQ(Call(Op::kBindToken, bindToken)["code"], code::kWrongCode);
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "bind"}})["code"], 0);
    Json withCode = bindToken;
    withCode["code"] = LastCode();
    // With the binding code given, the password is checked again, and these are the sixth to the
    // ninth wrong passwords.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Call(Op::kBindToken, withCode)["code"], code::kAuthFailed);
    // The tenth locks it; the right password then meets the lock, whichever door it takes.
    EXPECT_EQ(Call(Op::kBindToken, withCode)["code"], code::kAuthFailed);
    Json right = withCode;
    right["password"] = "secret1";
    // Once locked, the right password gets kLocked in place of a token.
    EXPECT_EQ(Call(Op::kBindToken, right)["code"], code::kLocked);
    // The lock belongs to the account: a login with the right password from the other machine code
    // is locked too.
    EXPECT_EQ(
        Call(
            Op::kLogin,
            {{"account", kMobile}, {"mcode", kOtherMcode}, {"password", "secret1"}, {"picture", ""}})["code"],
        code::kLocked);
}

// Wrong passwords tried at the login make its picture due: the bind token, which carries no picture,
// must not answer them either, from this machine code or another, until the binding code is shown.
TEST_F(ServiceTest, BindTokenTellsNoPasswordApartWhileTheLoginCaptchaIsDue) {
    Register(kMobile, "secret1");
    Bind();
    // Fails kCaptchaAfterFailures logins, which makes the login's picture due, as the next line
    // checks.
    for (int i = 0; i < int(nqx::cloud::kCaptchaAfterFailures); ++i)
        ASSERT_EQ(Login("wrong!")["code"], code::kWrongPassword);
    ASSERT_EQ(Login("secret1")["code"], code::kWrongCode);  // the login's picture is due
    // For each machine code, the right and a wrong password must give identical answers, both
    // kWrongCode and without a bindToken. So the answer tells nothing about the password.
    for (const char* mcode : {kMcode, kOtherMcode}) {
        const auto ask = [&](const char* password) {
            return Call(Op::kBindToken, {{"serial", kSerial},
                                         {"account", kMobile},
                                         {"password", password},
                                         {"code", ""},
                                         {"mcode", mcode}});
        };
        const Json right = ask("secret1"), wrong = ask("guess!");
        EXPECT_EQ(right, wrong) << mcode;
        EXPECT_EQ(right["code"], code::kWrongCode) << mcode;
        EXPECT_FALSE(right.contains("bindToken")) << mcode;
    }
    // The owner, holding the binding code sent to the account's address, still gets the token.
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "bind"}})["code"], 0);
    // With a freshly sent binding code, the right password gets kOk and a bindToken even though
    // the picture is still due.
    const Json owner = Call(Op::kBindToken, {{"serial", kSerial},
                                             {"account", kMobile},
                                             {"password", "secret1"},
                                             {"code", LastCode()},
                                             {"mcode", kMcode}});
    EXPECT_EQ(owner["code"], code::kOk);
    EXPECT_TRUE(owner.contains("bindToken"));
}

TEST_F(ServiceTest, TheCaptchaFollowsTheAccountAcrossMachineCodes) {
    Register(kMobile, "secret1");
    for (int i = 0; i < 3; ++i) {
        // Three different machine codes, each made of 64 copies of A, B or C.
        std::string mcode(64, char('A' + i));
        EXPECT_EQ(
            Call(Op::kLogin,
                 {{"account", kMobile}, {"mcode", mcode}, {"password", "wrong!"}, {"picture", ""}})["code"],
            code::kWrongPassword);
    }
    // A fresh machine code still has to answer the picture for this account.
    const std::string fresh(64, 'Z');
    // A fourth machine code with the right password still meets the picture. errorCount shows the
    // failures of the other three, counted for the account.
    const Json login =
        Call(Op::kLogin, {{"account", kMobile}, {"mcode", fresh}, {"password", "secret1"}, {"picture", ""}});
    EXPECT_EQ(login["code"], code::kWrongCode);
    EXPECT_GE(login["errorCount"], 3);
}

TEST_F(ServiceTest, BindingAFreshTokenFetchesItsBindTokenFirstAndKeepsIt) {
    Register(kMobile, "secret1");
    // The serial of kSerial in groups of four separated by spaces.
    const char kFormatted[] = "NQ00 1122 3344 5566";
    const Json fetch = {{"serial", kSerial},
                        {"account", kMobile},
                        {"password", "secret1"},
                        {"code", "000000"},
                        {"mcode", kMcode}};
    // Not bound yet: the binding code sent to the account is the proof.
    EXPECT_EQ(Call(Op::kBindToken, fetch)["code"], code::kWrongCode);
    // A binding code sent to the account's mobile is what lets an unbound serial get its bind
    // token.
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kMobile}, {"purpose", "bind"}})["code"], 0);
    Json good = fetch;
    good["code"] = LastCode();
    // Fetching the bind token does not bind the serial: the status and the user key still answer
    // kNoBinding.
    const Json before = Call(Op::kBindToken, good);
    ASSERT_EQ(before["code"], 0);
    // The bind token is 80 hexadecimal characters, which is 40 bytes.
    EXPECT_EQ(before["bindToken"].get<std::string>().size(), 80u);
    EXPECT_EQ(Call(Op::kBindStatus, {{"serial", kSerial}})["code"], code::kNoBinding);
    // The user key goes to no one before the binding.
    EXPECT_EQ(Call(Op::kUserKey, {{"serial", kSerial}, {"mcode", kMcode}})["code"], code::kNoBinding);

    // The binding code that fetched the token then binds the device, so fetching did not use it
    // up.
    const Json bound = Call(Op::kBindDevice, {{"serial", kSerial},
                                              {"account", kMobile},
                                              {"code", good["code"]},
                                              {"password", "secret1"},
                                              {"mcode", kMcode},
                                              {"picture", ""}});
    ASSERT_EQ(bound["code"], 0);
    // The key comes with the binding, encrypted for the token: its bytes are not in the answer.
    const auto sealed = Hex(bound, "data");
    const auto opened = nqx::vtoken::book::OpenTokenData(issuer_, kSerial, sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, nqx::vtoken::book::TokenDataKind::kUserKey);
    // The opened key bytes must occur nowhere in the sealed bytes.
    EXPECT_EQ(std::search(sealed.begin(), sealed.end(), opened->body.begin(), opened->body.end()),
              sealed.end());

    // Both forms of the serial name the same token.
    EXPECT_EQ(Call(Op::kBindStatus, {{"serial", kFormatted}})["code"], 0);
    // After the binding, the password alone fetches the token again, and it must be the one
    // fetched before.
    Json again = good;
    again["code"] = "";
    const Json after = Call(Op::kBindToken, again);
    ASSERT_EQ(after["code"], 0);
    EXPECT_EQ(after["bindToken"], before["bindToken"]);
}

// The user key needs a recent proof of the account from the same machine code.
TEST_F(ServiceTest, TheUserKeyGoesOnlyToTheCallerThatProvedTheAccount) {
    Register(kMobile, "secret1");
    Bind();
    // kOtherMcode has not proved the account, while kMcode did so in Bind, so only kMcode gets the
    // key.
    EXPECT_EQ(Call(Op::kUserKey, {{"serial", kSerial}, {"mcode", kOtherMcode}})["code"], code::kAuthFailed);
    EXPECT_EQ(Call(Op::kUserKey, {{"serial", kSerial}, {"mcode", kMcode}})["code"], 0);
    now_ += 3600;  // the proof is old
    EXPECT_EQ(Call(Op::kUserKey, {{"serial", kSerial}, {"mcode", kMcode}})["code"], code::kAuthFailed);
    // The password proves the account again.
    ASSERT_EQ(Call(Op::kBindToken, {{"serial", kSerial},
                                    {"account", kMobile},
                                    {"password", "secret1"},
                                    {"code", ""},
                                    {"mcode", kOtherMcode}})["code"],
              0);
    // The bind token with the right password counts as proof for kOtherMcode, which then gets the
    // key.
    EXPECT_EQ(Call(Op::kUserKey, {{"serial", kSerial}, {"mcode", kOtherMcode}})["code"], 0);
}

// One email code serves the registration, the bind token and the binding, and the binding uses it
// up.
TEST_F(ServiceTest, SignUpThenBindWithTheSameCode) {
    ASSERT_EQ(Call(Op::kSendCode, {{"email", kMail}, {"mobile", ""}, {"purpose", "register"}})["code"], 0);
    const std::string sent = LastCode();
    EXPECT_EQ(service_->Outbox().back().target, kMail);
    ASSERT_EQ(Call(Op::kEmailRegister,
                   {{"account", kMail}, {"code", sent}, {"password", "secret1"}, {"mcode", kMcode}})["code"],
              0);
    // The register code is taken here as the binding code, for the email account.
    const Json bind = {{"serial", kSerial},     {"account", kMail}, {"code", sent},
                       {"password", "secret1"}, {"mcode", kMcode},  {"picture", ""}};
    EXPECT_EQ(Call(Op::kBindToken, {{"serial", kSerial},
                                    {"account", kMail},
                                    {"password", "secret1"},
                                    {"code", sent},
                                    {"mcode", kMcode}})["code"],
              0);
    EXPECT_EQ(Call(Op::kBindDevice, bind)["code"], 0);
    EXPECT_EQ(Call(Op::kBindStatus, {{"serial", kSerial}})["code"], 0);
    // Used once.
    Json other = bind;
    // Binding a second serial with the same code fails, because the binding above used it up.
    other["serial"] = "NQ00112233445567";
    EXPECT_EQ(Call(Op::kBindDevice, other)["code"], code::kWrongCode);
}

// Once wrong guesses lock a purpose, every operation that takes its codes refuses the right one too,
// with the answer the client's windows show for it.
TEST_F(ServiceTest, ALockedPurposeRefusesTheRightCodeAtEveryDoor) {
    Register(kMobile, "secret1");
    Bind();
    const char kFresh[] = "NQ00112233445599";
    const char kNewcomer[] = "13900000009";
    // Sends a code of the purpose and checks the wrong code 000000 five times, each answered
    // kWrongCode. After that the purpose is locked for that address.
    auto lock = [&](const std::string& mobile, const char* purpose) {
        ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", mobile}, {"purpose", purpose}})["code"], 0);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(
                Call(Op::kCheckCode, {{"account", mobile}, {"code", "000000"}, {"purpose", purpose}})["code"],
                code::kWrongCode);
    };
    lock(kMobile, "unlock");
    // LastCode, read right after each lock, is the real code of that purpose.
    const std::string unlock = LastCode();
    lock(kMobile, "bind");
    const std::string bind = LastCode();
    lock(kNewcomer, "register");
    const std::string signUp = LastCode();
    // Each door answers in its own way: kLocked for the factory reset and for a new register code,
    // and kBindLocked for the binding. The unlock, emergency code, check and sign-up all answer
    // kWrongCode.
    struct Case {
        const char* what;
        Op op;
        Json request;
        uint32_t code;
    } const cases[] = {
        {"factory reset",
         Op::kResetFactory,
         {{"serial", kSerial},
          {"account", kMobile},
          {"password", "secret1"},
          {"code", unlock},
          {"mcode", kMcode},
          {"picture", ""}},
         code::kLocked},
        {"unlock",
         Op::kShieldAuth,
         {{"serial", kSerial},
          {"account", kMobile},
          {"code", unlock},
          {"picture", ""},
          {"purpose", "unlock"},
          {"mcode", kMcode}},
         code::kWrongCode},
        {"emergency code",
         Op::kEmergencyCode,
         {{"serial", kSerial},
          {"account", kMobile},
          {"code", unlock},
          {"challenge", "87654321"},
          {"mcode", kMcode}},
         code::kWrongCode},
        {"check",
         Op::kCheckCode,
         {{"account", kMobile}, {"code", bind}, {"purpose", "bind"}},
         code::kWrongCode},
        {"binding",
         Op::kBindDevice,
         {{"serial", kFresh},
          {"account", kMobile},
          {"code", bind},
          {"password", "secret1"},
          {"mcode", kMcode},
          {"picture", ""}},
         code::kBindLocked},
        {"sign-up",
         Op::kMobileRegister,
         {{"account", kNewcomer}, {"code", signUp}, {"password", "secret1"}, {"mcode", kMcode}},
         code::kWrongCode},
        {"new code",
         Op::kSendCode,
         {{"email", ""}, {"mobile", kNewcomer}, {"purpose", "register"}},
         code::kLocked},
    };
    // Past the 60 s wait, so the new register code is refused for the lock and not for the wait.
    now_ += 61;  // past the resend wait
    for (const Case& c : cases) EXPECT_EQ(Call(c.op, c.request)["code"], c.code) << c.what;
    // The refused binding and the refused sign-up left nothing behind.
    EXPECT_EQ(Call(Op::kBindStatus, {{"serial", kFresh}})["code"], code::kNoBinding);
    EXPECT_EQ(Call(Op::kAccountExist, {{"account", kNewcomer}})["code"], code::kNoAccount);
    // An hour on, the codes of the newcomer's address may be tried again.
    now_ += 3600;
    // After an hour, a register code for the newcomer's mobile is sent again and its registration
    // succeeds.
    ASSERT_EQ(Call(Op::kSendCode, {{"email", ""}, {"mobile", kNewcomer}, {"purpose", "register"}})["code"],
              0);
    EXPECT_EQ(Call(Op::kMobileRegister, {{"account", kNewcomer},
                                         {"code", LastCode()},
                                         {"password", "secret1"},
                                         {"mcode", kMcode}})["code"],
              0);
}

// Every operation of the table has its handler, whose answer to the emptiest request the request
// fields allow is one the client reads as that operation's answer.
TEST_F(ServiceTest, EveryOperationOfTheTableIsAnsweredInItsOwnForm) {
    // Every operation of the table is asked with each request field present, 0 for number fields
    // and an empty string for all others. The answer must be an object with a code that
    // ParseAnswer reads as that operation's answer.
    for (const nqx::cloud::Operation& operation : nqx::cloud::Operations()) {
        Json request = Json::object();
        for (const nqx::cloud::Field& f : operation.request)
            request[std::string(f.name)] = f.type == nqx::cloud::FieldType::kNumber ? Json(0) : Json("");
        const Json answer = Call(operation.op, request);
        EXPECT_TRUE(answer.is_object() && answer.contains("code")) << operation.path;
        EXPECT_TRUE(nqx::cloud::ParseAnswer(operation.op, answer.dump()))
            << operation.path << " " << answer.dump();
    }
}

}  // namespace
}  // namespace nqx::vcloud
