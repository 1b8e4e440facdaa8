// Activation data, the reset code and firmware images as the token takes them.
#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_writer.h"
#include "emergency_code.h"
#include "password_book.h"

namespace nqx::vtoken::book {
namespace {

namespace proto = nqx::proto;

// The serial of the emulated token. Token data sealed for any other serial must be refused.
constexpr char kSerial[] = "1234567890123456";
// The emulator's firmware signing seed (its public half is the book's default key).
const proto::MakerSigningSeed kSeed = [] {
    proto::MakerSigningSeed s{};
    // The text is exactly 32 characters, so the copy fills the seed and leaves out the terminator.
    std::memcpy(s.data(), "NQX emulator firmware signing 01", 32);
    return s;
}();

// Encodes a 4-byte little-endian value, used for image sizes and clock times in request bodies.
std::vector<uint8_t> U32(uint32_t v) {
    ByteWriter w;
    w.WriteU32Le(v);
    return w.Take();
}

class AdminTest : public ::testing::Test {
protected:
    // Builds a new book over the same state_ and key_, so a second Make acts as a restart that
    // keeps the stored state. The random source is fixed: byte n is (n*131+7) mod 256, so the
    // first two bytes are 138 and 13. counter_ keeps counting across Make calls.
    void Make(std::u16string model = u"Q9-7740", InitialFlags flags = {}) {
        options_.serial = kSerial;
        options_.model = std::move(model);
        book_ = std::make_unique<PasswordBook>(
            state_, key_,
            [this](uint8_t* out, size_t n) {
                for (size_t i = 0; i < n; ++i) out[i] = uint8_t(++counter_ * 131 + 7);
            },
            options_, flags);
    }
    // Packs linkStatus into the high 16 bits and sw into the low 16, so one value can be compared
    // with the proto status constants. For example, linkStatus 1 and sw 2 give 0x00010002.
    uint32_t Call(const proto::CommandInfo& c, std::span<const uint8_t> data = {}, uint8_t p1 = 0,
                  std::vector<uint8_t>* answer = nullptr) {
        FamilyRequest r;
        r.mtype = c.mtype;
        r.cla = c.cla;
        r.ins = c.ins;
        r.p1 = p1;
        r.data = data;
        FamilyAnswer a = book_->Handle(r);
        if (answer) *answer = a.data;
        return uint32_t(a.linkStatus) << 16 | a.sw;
    }
    // Seals a kind and body with the issuer key for the given serial. All token data in these
    // tests is sent through kUserKeyDownload.
    uint32_t Issue(TokenDataKind kind, std::vector<uint8_t> body, std::string_view serial = kSerial) {
        return Call(proto::kUserKeyDownload,
                    SealTokenData(options_.issuerKey, serial, {kind, std::move(body)}));
    }
    // A status that fails to decode fails the test, and the default-constructed words are
    // returned.
    proto::StatusWords Words() {
        std::vector<uint8_t> data;
        Call(proto::kReadInfo, {}, proto::kReadStatus, &data);
        proto::StatusWords s;
        EXPECT_TRUE(proto::DecodeStatus(data, &s));
        return s;
    }
    // Payload byte i is i*7 mod 256, and the image is signed with kSeed.
    std::vector<uint8_t> Image(uint8_t generation, const std::string& version = "1.03.000",
                               size_t payload = 5000) {
        proto::FirmwareImage image{generation, version, std::vector<uint8_t>(payload)};
        for (size_t i = 0; i < payload; ++i) image.payload[i] = uint8_t(i * 7);
        return proto::BuildFirmwareImage(kSeed, image);
    }
    // The whole transfer as NQLComm runs it: begin, key press, pieces, finish.
    uint32_t Upgrade(const std::vector<uint8_t>& image) {
        const uint32_t begin =
            Call(proto::kFirmwareDownload, U32(uint32_t(image.size())), proto::kFirmwareBegin);
        // Any answer other than a key wait ends the transfer early with that status.
        if (begin != proto::kWaitingForKey) return begin;
        key_.PressKey();
        // Pieces are only taken after the key press has been confirmed through kDeviceResponse.
        if (const uint32_t s = Call(proto::kDeviceResponse); s != proto::kOk) return s;
        // Each piece starts with its 4-byte offset. The last piece carries whatever is left, so an
        // image of two and a half pieces sends two full pieces and one half piece.
        for (size_t off = 0; off < image.size(); off += proto::kBlobPiece) {
            ByteWriter w;
            w.WriteU32Le(uint32_t(off));
            w.WriteBytes(image.data() + off, std::min(proto::kBlobPiece, image.size() - off));
            if (const uint32_t s = Call(proto::kFirmwareDownload, w.written(), proto::kFirmwarePiece);
                s != proto::kOk)
                return s;
        }
        return Call(proto::kFirmwareDownload, {}, proto::kFirmwareFinish);
    }

    BookOptions options_;
    // state_ and key_ outlive every book_ made by Make, which keeps stored state and key presses
    // shared across restarts.
    StateStore state_;
    KeyPressWait key_;
    int counter_ = 0;
    std::unique_ptr<PasswordBook> book_;
};

TEST_F(AdminTest, ActivationAndUserKeyTakeOnlyDataMadeForThisToken) {
    // Starts the token unactivated.
    Make(u"Q9-7740", {false, false, false});
    EXPECT_EQ(Words().status1 & proto::kStatus1Activated, 0u);
    // The user key needs an activated token.
    EXPECT_EQ(Issue(TokenDataKind::kUserKey, std::vector<uint8_t>(32, 0x5A)), proto::kNotActivated);
    // Activation sealed for a different serial is refused and leaves the token unactivated.
    EXPECT_EQ(Issue(TokenDataKind::kActivation, U32(1700000000), "9999999999999999"), proto::kBadTokenData);
    EXPECT_EQ(Words().status1 & proto::kStatus1Activated, 0u);

    // Callers hand over their whole buffer: zero padding after the data is accepted.
    std::vector<uint8_t> data =
        SealTokenData(options_.issuerKey, kSerial, {TokenDataKind::kActivation, U32(1700000000)});
    // Zero padding up to the largest accepted size.
    data.resize(proto::kMaxTokenData);
    EXPECT_EQ(Call(proto::kUserKeyDownload, data), proto::kOk);
    EXPECT_NE(Words().status1 & proto::kStatus1Activated, 0u);
    EXPECT_NE(Words().status1 & proto::kStatus1ClockSet, 0u);

    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i + 1);
    std::vector<uint8_t> keyData = SealTokenData(options_.issuerKey, kSerial, {TokenDataKind::kUserKey, key});
    keyData.resize(512);
    EXPECT_EQ(Call(proto::kUserKeyDownload, keyData), proto::kOk);
    EXPECT_NE(Words().status1 & proto::kStatus1UserKey, 0u);
    // Kept across a restart of the emulator.
    Make();
    EXPECT_EQ(book_->UserKey(), key);
}

TEST_F(AdminTest, ChangedOrMalformedTokenDataIsRefused) {
    Make();
    const std::vector<uint8_t> good =
        SealTokenData(options_.issuerKey, kSerial, {TokenDataKind::kUserKey, std::vector<uint8_t>(32, 1)});
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    // Flips the low bit of one byte; each case's label names what sits at that offset.
    auto changed = [&](size_t at) {
        std::vector<uint8_t> d = good;
        d[at] ^= 0x01;
        return d;
    };
    cases.push_back({"magic", changed(0)});
    cases.push_back({"kind", changed(5)});
    cases.push_back({"length", changed(6)});
    cases.push_back({"body", changed(10)});
    cases.push_back({"tag", changed(good.size() - 1)});
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0x01);
    cases.push_back({"non-zero after the data", trailing});
    IssuerKey otherIssuer = options_.issuerKey;
    otherIssuer[0] ^= 1;
    cases.push_back({"other issuer", SealTokenData(otherIssuer, kSerial,
                                                   {TokenDataKind::kUserKey, std::vector<uint8_t>(32, 1)})});
    cases.push_back({"key too short", SealTokenData(options_.issuerKey, kSerial,
                                                    {TokenDataKind::kUserKey, std::vector<uint8_t>(8, 1)})});
    cases.push_back({"unknown kind", SealTokenData(options_.issuerKey, kSerial, {TokenDataKind(9), {}})});
    for (const Case& c : cases)
        EXPECT_EQ(Call(proto::kUserKeyDownload, c.data), proto::kBadTokenData) << c.what;
    // One byte over the size limit is a malformed request, not bad token data.
    EXPECT_EQ(Call(proto::kUserKeyDownload, std::vector<uint8_t>(proto::kMaxTokenData + 1)),
              proto::kBadRequest);
    // None of the refused data installed a key.
    EXPECT_EQ(Words().status1 & proto::kStatus1UserKey, 0u);
}

// The cloud service's emergency code for the challenge a locked token shows unlocks it once.
TEST_F(AdminTest, TheCloudsEmergencyCodeUnlocksALockedToken) {
    Make();
    book_->SetPowerOnPassword("2468");
    // No challenge is shown until the token is locked.
    EXPECT_EQ(book_->UnlockChallengeOnScreen(), "") << "nothing to unlock";
    book_->Lock();
    ASSERT_TRUE(Words().status2 & proto::kStatus2Locked);

    const std::string first = book_->UnlockChallengeOnScreen();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(book_->UnlockChallengeOnScreen(), first) << "one challenge until a code is typed";
    const std::string code = nqx::vcloud::EmergencyCode(options_.issuerKey, kSerial, first);
    std::string wrong = code;
    // Changes the first character so the code no longer matches, turning '9' into '0' and any
    // other character into the next one.
    wrong[0] = wrong[0] == '9' ? '0' : char(wrong[0] + 1);
    EXPECT_EQ(book_->EnterEmergencyCode(wrong), proto::kLocked);
    // A typed code uses up the challenge even when it is wrong, so the right code for the old
    // challenge is now refused.
    EXPECT_EQ(book_->EnterEmergencyCode(code), proto::kBadRequest) << "the challenge was used up";
    // Every typed code brings a new challenge.
    const std::string second = book_->UnlockChallengeOnScreen();
    EXPECT_EQ(
        book_->EnterEmergencyCode(nqx::vcloud::EmergencyCode(options_.issuerKey, "6543210987654321", second)),
        proto::kLocked)
        << "the code of another token";
    const std::string third = book_->UnlockChallengeOnScreen();
    EXPECT_EQ(book_->EnterEmergencyCode(nqx::vcloud::EmergencyCode(options_.issuerKey, kSerial, third)),
              proto::kOk);
    const proto::StatusWords s = Words();
    EXPECT_FALSE(s.status2 & proto::kStatus2Locked);
    // Unlocking also removes the power-on password.
    EXPECT_FALSE(s.status2 & proto::kStatus2PinSet) << "a new power-on password can be set";
    EXPECT_EQ(book_->UnlockChallengeOnScreen(), "");
}

TEST_F(AdminTest, ClockResetNeedsTheCodeTheTokenShowsNow) {
    Make(u"Q9-7740", {true, false, false});
    std::vector<uint8_t> answer;
    // The answer data is the reset code as 8 ASCII digits.
    ASSERT_EQ(Call(proto::kDeviceResetCode, {}, 0, &answer), proto::kOk);
    const std::string code(answer.begin(), answer.end());
    ASSERT_EQ(code.size(), 8u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(book_->ResetCodeOnScreen(), code);  // stable until used

    // The body is the code's digits followed by the 4-byte clock value to set.
    auto resetBody = [](const std::string& digits) {
        std::vector<uint8_t> body(digits.begin(), digits.end());
        const auto t = U32(1700000000);
        body.insert(body.end(), t.begin(), t.end());
        return body;
    };
    std::string wrong = code;
    // The first digit becomes '1' if it was '0' and '0' otherwise, so it always differs.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    EXPECT_EQ(Issue(TokenDataKind::kClockReset, resetBody(wrong)), proto::kWrongResetCode);
    EXPECT_EQ(Words().status1 & proto::kStatus1ClockSet, 0u);
    EXPECT_EQ(Issue(TokenDataKind::kClockReset, resetBody(code)), proto::kOk);
    EXPECT_NE(Words().status1 & proto::kStatus1ClockSet, 0u);
    // Used once: the same data again is refused, and the token shows a new code.
    EXPECT_EQ(Issue(TokenDataKind::kClockReset, resetBody(code)), proto::kWrongResetCode);
    EXPECT_NE(book_->ResetCodeOnScreen(), code);
}

TEST_F(AdminTest, ResetCodeStaysOnTheScreenWhileThePasswordIsNotEntered) {
    Make();
    // Sets a password through the full sequence: start, typed input, key press, response.
    ASSERT_EQ(Call(proto::kDevicePin, {}, proto::kPinNew), proto::kWaitingForKey);
    const std::vector<uint8_t> pin{'1', '2', '3', '4'};
    ASSERT_EQ(Call(proto::kDeviceInput, pin), proto::kWaitingForKey);
    key_.PressKey();
    ASSERT_EQ(Call(proto::kDeviceResponse), proto::kOk);
    // After a power cycle the session is no longer logged in.
    book_->PowerCycle();
    EXPECT_EQ(Call(proto::kDeviceResetCode), proto::kLoginRequired);
    // The code can still be read from the token's screen even though the PC is refused it.
    EXPECT_EQ(book_->ResetCodeOnScreen().size(), 8u);
    ASSERT_EQ(Call(proto::kDeviceLogin, pin), proto::kOk);
    EXPECT_EQ(Call(proto::kDeviceResetCode), proto::kOk);
}

TEST_F(AdminTest, FactoryResetWipesTheBookOnlyAfterTheKeyPress) {
    Make();
    proto::NoteRequest note{u"n", u"text", 0, 0};
    ASSERT_EQ(Call(proto::kNoteCreate, proto::EncodeNoteRequest(note)), proto::kOk);
    ASSERT_EQ(Issue(TokenDataKind::kUserKey, std::vector<uint8_t>(32, 3)), proto::kOk);

    // A factory reset arrives as token data and waits for the key.
    ASSERT_EQ(Issue(TokenDataKind::kFactoryReset, {}), proto::kWaitingForKey);
    key_.CancelOnToken();
    EXPECT_EQ(Call(proto::kDeviceResponse), proto::kCancelledOnToken);
    // Cancelling on the token left the note in place.
    EXPECT_EQ(Call(proto::kNoteRead, {}, 0), proto::kOk);

    ASSERT_EQ(Issue(TokenDataKind::kFactoryReset, {}), proto::kWaitingForKey);
    // A poll before the press keeps waiting.
    EXPECT_EQ(Call(proto::kDeviceResponse), proto::kWaitingForKey);
    key_.PressKey();
    EXPECT_EQ(Call(proto::kDeviceResponse), proto::kOk);
    EXPECT_EQ(Call(proto::kNoteRead, {}, 0), proto::kNoNotes);
    EXPECT_EQ(Words().status1 & proto::kStatus1UserKey, 0u);
    // Activation survives the reset, while the notes and the user key are gone.
    EXPECT_NE(Words().status1 & proto::kStatus1Activated, 0u);  // activation stays
    EXPECT_FALSE(book_->UserKey());
}

TEST(FirmwareKey, TheEmulatorsDefaultKeyIsTheDocumentedSeedsPublicHalf) {
    EXPECT_EQ(BookOptions{}.firmwareKey, proto::MakerKeyOf(kSeed));
}

TEST_F(AdminTest, SignedImageOfTheRightGenerationIsInstalledAndRestartsTheToken) {
    Make();
    EXPECT_FALSE(book_->TakeRestartRequest());
    ASSERT_EQ(Upgrade(Image(2, "1.04.010")), proto::kOk);
    // The restart request is reported exactly once after an install.
    EXPECT_TRUE(book_->TakeRestartRequest());
    EXPECT_FALSE(book_->TakeRestartRequest());  // once
    EXPECT_EQ(book_->Firmware(), u"1.04.010");
    // The installed version is kept across a restart.
    Make();  // kept in the state
    EXPECT_EQ(book_->Firmware(), u"1.04.010");
}

TEST_F(AdminTest, ImagesTheTokenMustNotRunAreRefused) {
    Make();
    const std::vector<uint8_t> good = Image(2);
    proto::MakerSigningSeed otherSeed = kSeed;
    otherSeed[0] ^= 1;
    std::vector<uint8_t> changedPayload = good;
    // Flipping a payload byte or the last signature byte must break verification.
    changedPayload[40] ^= 0x01;
    std::vector<uint8_t> changedSignature = good;
    changedSignature.back() ^= 0x01;
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        uint32_t status;
    };
    const Case cases[] = {
        {"payload changed", changedPayload, proto::kBadFirmware},
        {"signature changed", changedSignature, proto::kBadFirmware},
        {"bytes after the signature", trailing, proto::kBadFirmware},
        {"other signer", proto::BuildFirmwareImage(otherSeed, {2, "1.03.000", std::vector<uint8_t>(100)}),
         proto::kBadFirmware},
        {"bad version text", proto::BuildFirmwareImage(kSeed, {2, "1.0x", std::vector<uint8_t>(100)}),
         proto::kBadFirmware},
        {"other generation", Image(1), proto::kFirmwareWrongModel},
        {"too small", std::vector<uint8_t>(proto::kMinFirmwareImage - 1), proto::kBadFirmware},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Upgrade(c.image), c.status) << c.what;
        EXPECT_FALSE(book_->TakeRestartRequest()) << c.what;
    }
    EXPECT_EQ(book_->Firmware(), options_.firmware);
    // An announced size above the maximum is refused at the begin step, before any key wait.
    EXPECT_EQ(Call(proto::kFirmwareDownload, U32(proto::kMaxFirmwareImage + 1), proto::kFirmwareBegin),
              proto::kBadFirmware);
}

TEST_F(AdminTest, FirmwarePiecesNeedTheAuthorisationAndTheirOrder) {
    // This model takes generation-1 images, the ones Q9-7740 refuses.
    Make(u"NQ-7702");
    const std::vector<uint8_t> image = Image(1);
    ByteWriter first;
    first.WriteU32Le(0);
    first.WriteBytes(image.data(), 100);
    // Before the key press nothing is taken.
    EXPECT_EQ(Call(proto::kFirmwareDownload, first.written(), proto::kFirmwarePiece), proto::kBadRequest);
    ASSERT_EQ(Call(proto::kFirmwareDownload, U32(uint32_t(image.size())), proto::kFirmwareBegin),
              proto::kWaitingForKey);
    // Begun but not yet confirmed on the token.
    EXPECT_EQ(Call(proto::kFirmwareDownload, first.written(), proto::kFirmwarePiece), proto::kBadRequest);
    key_.PressKey();
    ASSERT_EQ(Call(proto::kDeviceResponse), proto::kOk);
    ASSERT_EQ(Call(proto::kFirmwareDownload, first.written(), proto::kFirmwarePiece), proto::kOk);
    EXPECT_EQ(Call(proto::kFirmwareDownload, first.written(), proto::kFirmwarePiece),
              proto::kBadRequest);  // offset 0 again
    // Finishing before the whole image has arrived is refused.
    EXPECT_EQ(Call(proto::kFirmwareDownload, {}, proto::kFirmwareFinish), proto::kBadRequest);  // incomplete
    // The incomplete transfer was dropped: a new piece needs a new authorisation.
    ByteWriter second;
    second.WriteU32Le(100);
    second.WriteBytes(image.data() + 100, 100);
    // The piece that would have come next is refused too, because the failed finish dropped the
    // transfer.
    EXPECT_EQ(Call(proto::kFirmwareDownload, second.written(), proto::kFirmwarePiece), proto::kBadRequest);
    EXPECT_FALSE(book_->TakeRestartRequest());
}

}  // namespace
}  // namespace nqx::vtoken::book
