// The smart-key functions over the virtual token with recorded commands and scripted answers: the
// bytes each command family sends, PIN retry counts, files in pieces, containers and certificates,
// caller buffers, hostile answers and handle misuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "scripted_gm_token.h"
#include "skf_library.h"

namespace nqx::skf::test {
namespace {

// Each test gets a fresh library over a scripted virtual token that holds one application, "App",
// is logged in with a correct user PIN, and has a connected device handle. The token records every
// command in sent; answers pushed onto scripted are given to the next commands in order.
class SkfCommands : public ::testing::Test {
protected:
    SkfCommands() {
        vtoken::gm::GmOptions options;
        options.capacity = 1024 * 1024;  // room for a file past 16-bit offsets
        auto scripted = std::make_unique<ScriptedGmToken>(options);
        // The raw pointer stays valid after the move below, because the library then owns this
        // same object.
        token = scripted.get();
        token->AddApp("App");  // administrator 3 tries, user 6
        token->LogIn("App");
        token->SetUser(PinUser::kCorrect);
        appId = token->AppId("App");
        // The token is prepared first and only then moved into the library; token still points at
        // it.
        lib = std::make_unique<SkfLibrary>(std::move(scripted));
        // The name is a writable array because ConnectDev takes a non-const name.
        char path[] = "\\\\?\\token#0";
        EXPECT_EQ(lib->ConnectDev(path, &dev), SAR_OK);
    }
    HAPPLICATION OpenApp(const char* name = "App") {
        HAPPLICATION app = nullptr;
        EXPECT_EQ(lib->OpenApplication(dev, const_cast<char*>(name), &app), SAR_OK);
        return app;
    }
    HCONTAINER NewContainer(HAPPLICATION app, const char* name = "C1") {
        HCONTAINER c = nullptr;
        EXPECT_EQ(lib->CreateContainer(app, const_cast<char*>(name), &c), SAR_OK);
        return c;
    }
    // Gives the char* the interface takes. The string must outlive the call.
    static char* S(const std::string& s) { return const_cast<char*>(s.c_str()); }

    ScriptedGmToken* token = nullptr;
    std::array<uint8_t, 2> appId{};
    std::unique_ptr<SkfLibrary> lib;
    DEVHANDLE dev = nullptr;
};

// The eight header bytes as the library frames them: class, instruction, p1, p2, then Lc and Le,
// each as two little-endian bytes. For example, Le 2048 becomes 00 08.
Bytes Header(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint16_t lc, uint16_t le) {
    return {cla, ins, p1, p2, uint8_t(lc), uint8_t(lc >> 8), uint8_t(le), uint8_t(le >> 8)};
}

// Appends b to a copy of a.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each expected command carries the PIN type in p2 and at most the two application id bytes. For
// types 1 and 2 it carries no data at all, so the PIN itself never appears.
TEST_F(SkfCommands, PinCommandsNameThePinAndNeverCarryIt) {
    HAPPLICATION app = OpenApp();
    ULONG retries = 99;
    char pin[] = "123456";
    struct Case {
        const char* what;
        std::function<ULONG()> call;
        Bytes expected;
    };
    const Case cases[] = {
        {"verify ignores type and PIN", [&] { return lib->VerifyPin(app, 3, &retries); },
         Cat(Header(0x80, 0x18, 0, 3, 2, 1), {appId[0], appId[1]})},
        {"SKFX verify type 1", [&] { return lib->VerifyPin(app, 1, &retries); },
         Header(0x80, 0x18, 0, 1, 0, 1)},
        {"change", [&] { return lib->ChangePin(app, 3, &retries); },
         Cat(Header(0x84, 0x16, 0, 3, 2, 1), {appId[0], appId[1]})},
        {"unblock app PIN",
         [&] {
             // Prepares the token to accept the unblock that follows.
             token->AdminUnblocks();
             return lib->UnblockPin(app, 3, &retries);
         },
         Cat(Header(0x84, 0x1A, 0, 3, 2, 1), {appId[0], appId[1]})},
        {"unblock device PIN unblocks", [&] { return lib->UnblockPin(app, 2, &retries); },
         Header(0x84, 0x1A, 0, 2, 0, 1)},
        {"clear secure state", [&] { return lib->ClearSecureState(app); },
         Cat(Header(0x80, 0x1C, 0, 0, 2, 0), {appId[0], appId[1]})},
    };
    (void)pin;
    // Last() is the most recent command sent, so each call's bytes are checked right after it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), SAR_OK) << c.what;
        EXPECT_EQ(token->Last(), c.expected) << c.what;
    }
    // Every call succeeded, and none wrote to retries.
    EXPECT_EQ(retries, 99u) << "success leaves the retry count alone";
}

// Walks the user PIN of "App" from six tries down to locked. Each wrong verify or change lowers
// the reported count by one: 6, then 5, then 4.
TEST_F(SkfCommands, WrongPinsCountDownToLockAndUnblockRestores) {
    HAPPLICATION app = OpenApp();
    ULONG max = 0, left = 0, retries = 0;
    BOOL_SKF isDefault = 0;
    ASSERT_EQ(lib->GetPinInfo(app, 3, &max, &left, &isDefault), SAR_OK);
    EXPECT_EQ(max, 6u);
    EXPECT_EQ(left, 6u);
    EXPECT_EQ(isDefault, 1);

    token->SetUser(PinUser::kWrong);
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 5u);
    EXPECT_EQ(lib->ChangePin(app, 3, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 4u);
    // A null retries pointer still counts the wrong try, leaving 3.
    EXPECT_EQ(lib->VerifyPin(app, 3, nullptr), SAR_PIN_INCORRECT);
    // Three more wrong tries, whose results are not checked, use up the remaining 3. The next
    // verify therefore finds the PIN locked.
    for (int i = 0; i < 3; ++i) lib->VerifyPin(app, 3, &retries);
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_LOCKED);

    token->SetUser(PinUser::kCorrect);
    // Once the PIN is locked, even the correct PIN is refused until it is unblocked.
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_LOCKED);
    token->AdminUnblocks();
    EXPECT_EQ(lib->UnblockPin(app, 3, &retries), SAR_OK);
    ASSERT_EQ(lib->GetPinInfo(app, 3, &max, &left, &isDefault), SAR_OK);
    EXPECT_EQ(left, 6u);
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_OK);

    token->SetUser(PinUser::kCancel);
    // A cancelled entry has no result code of its own and comes back as its status word over
    // kStatusBase.
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), kStatusBase | kSwCancelled);

    // Device-level PINs through the extended functions.
    token->SetUser(PinUser::kWrong);
    // Type 0 keeps a count separate from the application PIN, which was reset above. Here one
    // wrong try leaves 4.
    EXPECT_EQ(lib->VerifyPin(app, 0, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 4u);
    ASSERT_EQ(lib->GetPinInfo(app, 0, &max, &left, &isDefault), SAR_OK);
    // The PIN information command for type 0 carries no application id and asks for 3 bytes.
    EXPECT_EQ(token->Last(), Header(0x80, 0x14, 0, 0, 0, 3));
    EXPECT_EQ(left, 4u);
}

// A wrong-PIN status word must come with exactly one retry byte. Two bytes, or none, give
// SAR_UNKNOWNERR and leave retries unchanged; one byte gives SAR_PIN_INCORRECT and is stored.
TEST_F(SkfCommands, WrongPinAnswerWithoutOneRetryByteIsUnknown) {
    HAPPLICATION app = OpenApp();
    ULONG retries = 42;
    token->scripted.push_back({ApduStatus::kAnswered, 0x0024, {5, 0}});
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_UNKNOWNERR);
    token->scripted.push_back({ApduStatus::kAnswered, 0x0024, {}});
    EXPECT_EQ(lib->ChangePin(app, 3, &retries), SAR_UNKNOWNERR);
    EXPECT_EQ(retries, 42u);
    token->scripted.push_back({ApduStatus::kAnswered, 0x0024, {5}});
    EXPECT_EQ(lib->VerifyPin(app, 3, &retries), SAR_PIN_INCORRECT);
    EXPECT_EQ(retries, 5u);
}

// PIN types 4, 7 and 0xFFFFFFFF are refused with SAR_INVALIDPARAMERR by all four PIN functions,
// and the sent count does not change.
TEST_F(SkfCommands, PinTypeOutsideRangeSendsNothing) {
    HAPPLICATION app = OpenApp();
    ULONG a = 0, b = 0, retries = 0;
    BOOL_SKF c = 0;
    const size_t before = token->sent.size();
    EXPECT_EQ(lib->VerifyPin(app, 4, &retries), SAR_INVALIDPARAMERR);
    EXPECT_EQ(lib->ChangePin(app, 7, &retries), SAR_INVALIDPARAMERR);
    EXPECT_EQ(lib->UnblockPin(app, 0xFFFFFFFF, &retries), SAR_INVALIDPARAMERR);
    EXPECT_EQ(lib->GetPinInfo(app, 4, &a, &b, &c), SAR_INVALIDPARAMERR);
    EXPECT_EQ(token->sent.size(), before);
}

// A label may be up to 32 bytes, and device authentication data and the new authentication key
// must each be 16 bytes. Longer inputs are refused with nothing sent.
TEST_F(SkfCommands, DeviceCommandsCheckLengthsBeforeSending) {
    const std::string label32(32, 'L'), label33(33, 'L');
    EXPECT_EQ(lib->SetLabel(dev, S(label32)), SAR_OK);
    EXPECT_EQ(token->Last(), Cat(Header(0x80, 0x02, 0, 0, 32, 0), Bytes(32, 'L')));
    const size_t sent = token->sent.size();
    EXPECT_EQ(lib->SetLabel(dev, S(label33)), SAR_INDATALENERR);

    uint8_t auth[24] = {1};
    EXPECT_EQ(lib->DevAuth(dev, auth, 24), SAR_INDATALENERR);
    uint8_t key[17] = {};
    EXPECT_EQ(lib->ChangeDevAuthKey(dev, key, 17), SAR_INDATALENERR);
    EXPECT_EQ(token->sent.size(), sent);

    // The result is not checked here; only the framed bytes are.
    lib->DevAuth(dev, auth, 16);
    EXPECT_EQ(token->Last(), Cat(Header(0x80, 0x10, 0, 2, 16, 0), Bytes(auth, auth + 16)));
    for (uint8_t i = 0; i < 16; ++i) key[i] = i;
    lib->ChangeDevAuthKey(dev, key, 16);
    // The key change sends two zero bytes before the key, giving Lc 18, and asks for MAC
    // protection.
    EXPECT_EQ(token->Last(), Cat(Cat(Header(0x84, 0x12, 0, 2, 18, 0), {0, 0}), Bytes(key, key + 16)));
    EXPECT_EQ(token->sent.back().protection, Protection::kMac);
}

// Checks the 96-byte create record by offset: name at 0, administrator PIN at 48 cut to 16 bytes,
// its retries at 64, user PIN at 68, its retries at 84, create rights at 88, and four fixed bytes
// at 92. An open of the same name follows the create.
TEST_F(SkfCommands, ApplicationsAreCreatedFromTheirRecordAndOpened) {
    const std::string admin20 = "ABCDEFGHIJKLMNOPQRST";
    HAPPLICATION app = nullptr;
    ASSERT_EQ(lib->CreateApplication(dev, S("Work"), S(admin20), 10, S("123456"), 8, 0x10, &app), SAR_OK);
    // The create is second to last, because the open is the last command.
    const Bytes& create = token->sent[token->sent.size() - 2].apdu;
    ASSERT_EQ(create.size(), 8u + 96u);
    EXPECT_EQ(Bytes(create.begin(), create.begin() + 8), Header(0x80, 0x20, 0, 0, 96, 0));
    const uint8_t* record = create.data() + 8;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record)), "Work");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 48), 16), admin20.substr(0, 16));
    EXPECT_EQ(record[64], 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 68)), "123456");
    EXPECT_EQ(record[84], 8);
    EXPECT_EQ(record[88], 0x10);
    EXPECT_EQ(Bytes(record + 92, record + 96), Bytes({0xFF, 0x10, 0x10, 0x00}));
    EXPECT_EQ(token->Last(), Cat(Header(0x80, 0x26, 0, 0, 4, 10), {'W', 'o', 'r', 'k'}));
    ASSERT_NE(app, nullptr);

    // The record the service provider reads: id at 48, device at 56.
    const auto* bytes = static_cast<const uint8_t*>(app);
    // The returned handle points at a record whose bytes 48 and 49 hold the new application's id
    // and whose bytes 56 to 63 hold the device handle.
    const std::array<uint8_t, 2> made = token->AppId("Work");
    EXPECT_EQ(bytes[48], made[0]);
    EXPECT_EQ(bytes[49], made[1]);
    uint64_t device = 0;
    std::memcpy(&device, bytes + 56, 8);
    EXPECT_EQ(device, reinterpret_cast<uintptr_t>(dev));

    const size_t sent = token->sent.size();
    // A 17-character user PIN is out of range, so nothing is sent.
    EXPECT_EQ(lib->CreateApplication(dev, S("X"), S("1"), 1, S(std::string(17, '1')), 1, 0, &app),
              SAR_PIN_LEN_RANGE);
    EXPECT_EQ(token->sent.size(), sent);

    EXPECT_EQ(lib->OpenApplication(dev, S("Nope"), &app), SAR_APPLICATION_NOT_EXISTS);
    EXPECT_EQ(lib->DeleteApplication(dev, S("Work")), SAR_OK);
    // A null name gives SAR_INDATAERR, not a name length error.
    EXPECT_EQ(lib->DeleteApplication(dev, nullptr), SAR_INDATAERR);
}

// Names of 48 bytes for applications, 32 for files and 64 for containers pass. One byte more, or
// an empty name, fails with SAR_NAMELENERR before anything is sent.
TEST_F(SkfCommands, NameLengthLimits) {
    HAPPLICATION app = OpenApp(), out = nullptr;
    HCONTAINER c = nullptr;
    FILEATTRIBUTE info{};
    const std::string n48(48, 'a'), n49(49, 'a'), n32(32, 'f'), n33(33, 'f'), n64(64, 'c'), n65(65, 'c');
    struct Case {
        const char* what;
        std::function<ULONG()> call;
        ULONG expected;
    };
    const Case cases[] = {
        {"open app 49", [&] { return lib->OpenApplication(dev, S(n49), &out); }, SAR_NAMELENERR},
        {"open app empty", [&] { return lib->OpenApplication(dev, S(""), &out); }, SAR_NAMELENERR},
        {"delete app 49", [&] { return lib->DeleteApplication(dev, S(n49)); }, SAR_NAMELENERR},
        {"create file empty", [&] { return lib->CreateAppFile(app, S(""), 1, 0, 0); }, SAR_NAMELENERR},
        {"create file 33", [&] { return lib->CreateAppFile(app, S(n33), 1, 0, 0); }, SAR_NAMELENERR},
        {"delete file empty", [&] { return lib->DeleteAppFile(app, S("")); }, SAR_NAMELENERR},
        {"file info 33", [&] { return lib->GetFileInfo(app, S(n33), &info); }, SAR_NAMELENERR},
        {"write 33", [&] { return lib->WriteAppFile(app, S(n33), 0, nullptr, 0); }, SAR_NAMELENERR},
        {"create container 65", [&] { return lib->CreateContainer(app, S(n65), &c); }, SAR_NAMELENERR},
        {"open container empty", [&] { return lib->OpenContainer(app, S(""), &c); }, SAR_NAMELENERR},
        {"delete container 65", [&] { return lib->DeleteContainer(app, S(n65)); }, SAR_NAMELENERR},
    };
    const size_t sent = token->sent.size();
    for (const Case& k : cases) EXPECT_EQ(k.call(), k.expected) << k.what;
    EXPECT_EQ(token->sent.size(), sent);

    // A 48-byte name reaches the token, which has no such application.
    EXPECT_EQ(lib->OpenApplication(dev, S(n48), &out), SAR_APPLICATION_NOT_EXISTS) << "48 is sent";
    EXPECT_EQ(lib->CreateAppFile(app, S(n32), 1, 0, 0), SAR_OK);
    EXPECT_EQ(lib->CreateContainer(app, S(n64), &c), SAR_OK);
}

// A 6000-byte file is written in two calls and read back. Writes and reads move at most 2048 bytes
// per command, with the 16-bit offset little-endian after the application id.
TEST_F(SkfCommands, FilesAreWrittenAndReadInPiecesWithinBounds) {
    HAPPLICATION app = OpenApp();
    ASSERT_EQ(lib->CreateAppFile(app, S("data"), 6000, 0x10, 0x11), SAR_OK);
    // The create carries p1 and p2 as the application id reversed, 32 name bytes, the size 6000 as
    // 70 17 00 00, then read and write rights as 32-bit little-endian values.
    EXPECT_EQ(token->Last(),
              Cat(Cat(Header(0x80, 0x30, appId[1], appId[0], 44, 0), Bytes({'d', 'a', 't', 'a'})),
                  Cat(Bytes(28, 0), {0x70, 0x17, 0, 0, 0x10, 0, 0, 0, 0x11, 0, 0, 0})));
    Bytes content(6000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + 3);

    token->sent.clear();
    ASSERT_EQ(lib->WriteAppFile(app, S("data"), 0, content.data(), 4096), SAR_OK);
    // 4096 bytes take two write commands. The second starts at offset 2048, which appears as 00 08
    // after the id.
    ASSERT_EQ(token->sent.size(), 2u);
    EXPECT_EQ(token->sent[0].apdu.size(), 8u + 4 + 2056);
    EXPECT_EQ(Bytes(token->sent[1].apdu.begin(), token->sent[1].apdu.begin() + 12),
              Cat(Header(0x80, 0x3A, 0, 0, 4 + 2056, 0), {appId[0], appId[1], 0x00, 0x08}));
    ASSERT_EQ(lib->WriteAppFile(app, S("data"), 4096, content.data() + 4096, 1904), SAR_OK);
    EXPECT_EQ(lib->WriteAppFile(app, S("data"), 0, content.data(), 0), SAR_OK);
    // The earlier two commands plus one for the 1904-byte rest make three; the empty write sends
    // nothing.
    EXPECT_EQ(token->sent.size(), 3u) << "a size of 0 sends nothing";

    token->sent.clear();
    Bytes out(5000, 0xEE);
    ULONG length = ULONG(out.size());
    ASSERT_EQ(lib->ReadAppFile(app, S("data"), 0, 5000, out.data(), &length), SAR_OK);
    EXPECT_EQ(length, 5000u);
    EXPECT_EQ(out, Bytes(content.begin(), content.begin() + 5000));
    // One command with instruction 0x36 comes before three reads. 5000 bytes split at 2048 into
    // 2048, 2048 and 904, each asked for as Le.
    ASSERT_EQ(token->sent.size(), 4u);
    EXPECT_EQ(token->sent[0].apdu[1], 0x36);
    const uint16_t offsets[] = {0, 2048, 4096}, les[] = {2048, 2048, 904};
    for (int i = 0; i < 3; ++i) {
        const Bytes& a = token->sent[size_t(i) + 1].apdu;
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 14),
                  Cat(Header(0x80, 0x38, 0, 0, 10, les[i]),
                      {appId[0], appId[1], uint8_t(offsets[i]), uint8_t(offsets[i] >> 8), 4, 0}));
    }

    // Past the end: only up to the end; at the end: nothing.
    length = ULONG(out.size());
    // Reading 4000 bytes from offset 5500 of a 6000-byte file is cut to 500. Reading at offset
    // 6000 returns nothing, with SAR_OK.
    ASSERT_EQ(lib->ReadAppFile(app, S("data"), 5500, 4000, out.data(), &length), SAR_OK);
    EXPECT_EQ(length, 500u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 500, content.begin() + 5500));
    length = ULONG(out.size());
    ASSERT_EQ(lib->ReadAppFile(app, S("data"), 6000, 10, out.data(), &length), SAR_OK);
    EXPECT_EQ(length, 0u);

    FILEATTRIBUTE info;
    // The struct is filled with 0x55 so every field checked must have been written.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(lib->GetFileInfo(app, S("data"), &info), SAR_OK);
    EXPECT_EQ(std::string(info.FileName), "data");
    EXPECT_EQ(info.FileSize, 6000u);
    EXPECT_EQ(info.ReadRights, 0x10u);
    EXPECT_EQ(info.WriteRights, 0x11u);

    ULONG size = 0;
    ASSERT_EQ(lib->EnumFiles(app, nullptr, &size), SAR_OK);
    // Six bytes: the name "data", its terminator and the list's terminator.
    EXPECT_EQ(size, 6u);
    ASSERT_EQ(lib->DeleteAppFile(app, S("data")), SAR_OK);
    // A deleted file comes back as its status word over kStatusBase.
    EXPECT_EQ(lib->GetFileInfo(app, S("data"), &info), kStatusBase | 0x0031);
}

// The end of a write must fit 16 bits. Offset 0x10000, or 0xF800 plus 4096, is refused with
// nothing sent; 0xF800 plus 2048, ending exactly at 0x10000, and one byte at 0xFFFF both pass.
TEST_F(SkfCommands, FileOffsetsBeyondSixteenBitsAreRefusedNotWrapped) {
    HAPPLICATION app = OpenApp();
    token->AddFile("App", "big", 0x12000, 0);
    Bytes data(4096, 1), out(4096);
    const size_t sent = token->sent.size();
    EXPECT_EQ(lib->WriteAppFile(app, S("big"), 0x10000, data.data(), 1), SAR_INVALIDPARAMERR);
    EXPECT_EQ(lib->WriteAppFile(app, S("big"), 0xF800, data.data(), 4096), SAR_INVALIDPARAMERR);
    EXPECT_EQ(token->sent.size(), sent);
    ULONG length = ULONG(out.size());
    EXPECT_EQ(lib->ReadAppFile(app, S("big"), 0x10001, 16, out.data(), &length), SAR_INVALIDPARAMERR);
    // The read sends only its file information command before refusing the offset.
    EXPECT_EQ(token->sent.size(), sent + 1) << "only the file information";
    EXPECT_EQ(lib->WriteAppFile(app, S("big"), 0xF800, data.data(), 2048), SAR_OK);
    EXPECT_EQ(lib->WriteAppFile(app, S("big"), 0xFFFF, data.data(), 1), SAR_OK);
    // Bytes 10 and 11 are the offset after the header and id: FF FF.
    EXPECT_EQ(token->Last()[10], 0xFF);
    EXPECT_EQ(token->Last()[11], 0xFF);
}

TEST_F(SkfCommands, CallerBuffersFollowTheLengthRules) {
    HAPPLICATION app = OpenApp();
    token->AddApp("Second");
    token->AddFile("App", "f", 3000, 9);
    HCONTAINER c = NewContainer(app);
    const Bytes cert(700, 0x30);
    ASSERT_EQ(lib->ImportCertificate(c, 1, cert.data(), ULONG(cert.size())), SAR_OK);

    // A name list: NULL buffer asks the size, a short buffer gets the size and nothing copied.
    const std::string names("App\0Second\0\0", 12);
    ULONG size = 0;
    ASSERT_EQ(lib->EnumApplication(dev, nullptr, &size), SAR_OK);
    // 12 bytes: two names, each terminated, plus the list's terminator.
    EXPECT_EQ(size, names.size());
    std::string buffer(32, '#');
    size = 5;
    EXPECT_EQ(lib->EnumApplication(dev, buffer.data(), &size), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, names.size());
    // The short buffer is left untouched.
    EXPECT_EQ(buffer, std::string(32, '#'));
    size = ULONG(buffer.size());
    ASSERT_EQ(lib->EnumApplication(dev, buffer.data(), &size), SAR_OK);
    EXPECT_EQ(buffer.substr(0, size), names);

    // File reads: NULL buffer gives an estimate and sends nothing; a short buffer is not overrun.
    const size_t sent = token->sent.size();
    ULONG length = 0;
    ASSERT_EQ(lib->ReadAppFile(app, S("f"), 0, 100, nullptr, &length), SAR_OK);
    // A null buffer gets 2048 as the estimate, neither the file size nor the asked 100, and
    // nothing is sent.
    EXPECT_EQ(length, 2048u);
    EXPECT_EQ(token->sent.size(), sent);
    Bytes out(3000, 0xEE);
    length = 2048;
    // Asking for 3000 bytes with a buffer of 2048 reports the needed 3000 and copies nothing.
    EXPECT_EQ(lib->ReadAppFile(app, S("f"), 0, 3000, out.data(), &length), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 3000u);
    EXPECT_EQ(out, Bytes(3000, 0xEE));

    // Certificates: size query, short buffer, exact buffer; an empty one leaves the length.
    length = 0;
    ASSERT_EQ(lib->ExportCertificate(c, 1, nullptr, &length), SAR_OK);
    EXPECT_EQ(length, cert.size());
    Bytes got(699, 0);
    length = 699;
    EXPECT_EQ(lib->ExportCertificate(c, 1, got.data(), &length), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 700u);
    got.resize(700);
    ASSERT_EQ(lib->ExportCertificate(c, 1, got.data(), &length), SAR_OK);
    EXPECT_EQ(got, cert);
    // The export asks for Le 2048, with p1 taken from the sign flag.
    EXPECT_EQ(token->Last(), Cat(Header(0x80, 0x4E, 1, 0, 4, 2048), {appId[0], appId[1], 0x0A, 0x01}));
    length = 1234;
    ASSERT_EQ(lib->ExportCertificate(c, 0, got.data(), &length), SAR_OK);
    EXPECT_EQ(length, 1234u);
}

// Creating a container sends the application id and the name, with Le 2. The handle record holds
// 0A 01 and the application id at bytes 64 to 67, and the device handle at 72.
TEST_F(SkfCommands, ContainersCarryTheirIdsAndTypes) {
    HAPPLICATION app = OpenApp();
    HCONTAINER c = NewContainer(app, "Keys");
    EXPECT_EQ(token->Last(), Cat(Header(0x80, 0x40, 0, 0, 6, 2), {appId[0], appId[1], 'K', 'e', 'y', 's'}));
    const auto* bytes = static_cast<const uint8_t*>(c);
    EXPECT_EQ(Bytes(bytes + 64, bytes + 68), Bytes({0x0A, 0x01, appId[0], appId[1]}));
    uint64_t device = 0;
    std::memcpy(&device, bytes + 72, 8);
    EXPECT_EQ(device, reinterpret_cast<uintptr_t>(dev));

    // The key pair's type, 2, is what GetContainerType reports. Its command carries only the two
    // container id bytes.
    token->AddKeyPair("App", "Keys", 2);
    ULONG type = 0;
    ASSERT_EQ(lib->GetContainerType(c, &type), SAR_OK);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(token->Last(), Cat(Header(0x80, 0xE6, 0, 0, 2, 1), {0x0A, 0x01}));

    HCONTAINER again = nullptr;
    ASSERT_EQ(lib->OpenContainer(app, S("Keys"), &again), SAR_OK);
    // Opening the same container again makes a second, distinct handle.
    EXPECT_NE(again, c);
    ULONG size = 64;
    char names[64];
    ASSERT_EQ(lib->EnumContainer(app, names, &size), SAR_OK);
    // One name, its terminator and the list's terminator.
    EXPECT_EQ(std::string(names, size), std::string("Keys\0\0", 6));
    EXPECT_EQ(lib->CloseContainer(again), SAR_OK);
    EXPECT_EQ(token->Last(), Cat(Header(0x80, 0x44, 0, 0, 4, 0), {appId[0], appId[1], 0x0A, 0x01}));
    EXPECT_EQ(lib->DeleteContainer(app, S("Keys")), SAR_OK);
    // After deletion the open fails with status word 6A82 over kStatusBase.
    EXPECT_EQ(lib->OpenContainer(app, S("Keys"), &again), kStatusBase | 0x6A82);
}

// Each check queues one malformed answer, expects the given result, and confirms the answer was
// consumed. Afterwards no handle was made and the caller's length was not changed.
TEST_F(SkfCommands, HostileAnswersFailWithoutHandlesOrOverruns) {
    HAPPLICATION app = OpenApp();
    HCONTAINER c = NewContainer(app);
    token->AddFile("App", "f", 100, 1);
    HAPPLICATION newApp = nullptr;
    HCONTAINER newContainer = nullptr;
    DEVINFO info;
    ULONG a = 0, b = 0, type = 0;
    BOOL_SKF d = 0;
    FILEATTRIBUTE fi;
    Bytes out(100, 0xEE);
    ULONG outLength = 100;
    const ApduStatus ok = ApduStatus::kAnswered;
    auto check = [&](const char* what, ApduReply answer, const std::function<ULONG()>& call, ULONG expected) {
        token->scripted.push_back(std::move(answer));
        EXPECT_EQ(call(), expected) << what;
        EXPECT_TRUE(token->scripted.empty()) << what;
    };
    // Open-application answers of 9 and 11 bytes both fail.
    check(
        "open app 9 bytes", {ok, 0x9000, Bytes(9)},
        [&] { return lib->OpenApplication(dev, S("App"), &newApp); }, SAR_FAIL);
    check(
        "open app 11 bytes", {ok, 0x9000, Bytes(11)},
        [&] { return lib->OpenApplication(dev, S("App"), &newApp); }, SAR_FAIL);
    // Device information answers of 285 and 287 bytes both fail.
    check(
        "dev info short", {ok, 0x9000, Bytes(285)}, [&] { return lib->GetDevInfo(dev, &info); }, SAR_FAIL);
    check(
        "dev info long", {ok, 0x9000, Bytes(287)}, [&] { return lib->GetDevInfo(dev, &info); }, SAR_FAIL);
    check(
        "pin info 4 bytes", {ok, 0x9000, Bytes(4)}, [&] { return lib->GetPinInfo(app, 3, &a, &b, &d); },
        SAR_FAIL);
    check(
        "container id 3 bytes", {ok, 0x9000, Bytes(3)},
        [&] { return lib->CreateContainer(app, S("X"), &newContainer); }, SAR_FAIL);
    check(
        "container type empty", {ok, 0x9000, {}}, [&] { return lib->GetContainerType(c, &type); }, SAR_FAIL);
    check(
        "file info 11 bytes", {ok, 0x9000, Bytes(11)}, [&] { return lib->GetFileInfo(app, S("f"), &fi); },
        SAR_FAIL);
    // A length field of 16 followed by only two data bytes, or a length field cut to two bytes,
    // fails without copying.
    check(
        "cert length beyond data", {ok, 0x9000, {0x10, 0, 0, 0, 1, 2}},
        [&] { return lib->ExportCertificate(c, 0, out.data(), &outLength); }, SAR_FAIL);
    check(
        "cert length field cut", {ok, 0x9000, {1, 0}},
        [&] { return lib->ExportCertificate(c, 0, out.data(), &outLength); }, SAR_FAIL);
    check(
        "status 6A82", {ok, 0x6A82, {}}, [&] { return lib->GetDevInfo(dev, &info); }, kStatusBase | 0x6A82);
    // Status 0024 maps to SAR_PIN_INCORRECT even for a non-PIN command and with no retry byte.
    check(
        "status 0024 without data on label", {ok, 0x0024, {}}, [&] { return lib->SetLabel(dev, S("x")); },
        SAR_PIN_INCORRECT);
    // No answer at all gives SAR_FAIL.
    check(
        "no answer", {ApduStatus::kNoAnswer, 0, {}}, [&] { return lib->GetDevInfo(dev, &info); }, SAR_FAIL);
    EXPECT_EQ(newApp, nullptr);
    EXPECT_EQ(newContainer, nullptr);
    EXPECT_EQ(outLength, 100u);

    // A read piece longer than asked for is refused before it is copied.
    token->scripted.push_back({ok, 0x9000, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    // The first answer serves the file information, the second is a 200-byte piece for a 50-byte
    // read.
    token->scripted.push_back({ok, 0x9000, Bytes(200, 0x41)});
    outLength = 50;
    EXPECT_EQ(lib->ReadAppFile(app, S("f"), 0, 50, out.data(), &outLength), SAR_FAIL);
    EXPECT_EQ(out, Bytes(100, 0xEE));

    // A name list longer than the caller's buffer.
    token->scripted.push_back({ok, 0x9000, Bytes(40, 'n')});
    char small[8];
    ULONG size = sizeof small;
    EXPECT_EQ(lib->EnumFiles(app, small, &size), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 40u);
}

// Closing frees the handle whatever the token answers. The token's result is still returned, and
// the handle is invalid afterwards.
TEST_F(SkfCommands, ClosingFreesTheHandleEvenWhenTheTokenRefuses) {
    HAPPLICATION app = OpenApp();
    HCONTAINER c = NewContainer(app);
    token->scripted.push_back({ApduStatus::kAnswered, 0x6A82, {}});
    EXPECT_EQ(lib->CloseContainer(c), kStatusBase | 0x6A82);
    ULONG type = 0;
    EXPECT_EQ(lib->GetContainerType(c, &type), SAR_INVALIDHANDLEERR);
    token->scripted.push_back({ApduStatus::kNoAnswer, 0, {}});
    EXPECT_EQ(lib->CloseApplication(app), SAR_FAIL);
    EXPECT_EQ(lib->CloseApplication(app), SAR_INVALIDHANDLEERR);
}

// Every handle function is called with null, with handles of the wrong kind, with a closed handle,
// and with a made-up record. All are refused and no command is sent.
TEST_F(SkfCommands, HandleMisuseIsRefusedBeforeAnythingIsSent) {
    HAPPLICATION app = OpenApp();
    HCONTAINER container = NewContainer(app);
    HAPPLICATION closedApp = OpenApp();
    HCONTAINER closedContainer = NewContainer(app, "C2");
    ASSERT_EQ(lib->CloseApplication(closedApp), SAR_OK);
    ASSERT_EQ(lib->CloseContainer(closedContainer), SAR_OK);
    uint8_t madeUp[128] = {};  // looks like a record, is not one of ours
    // Bytes 48 to 63 of a real application record are copied, so only the table lookup can tell
    // the fake apart.
    std::memcpy(madeUp + 48, static_cast<const uint8_t*>(app) + 48, 16);

    ULONG u = 0, v = 0;
    BOOL_SKF d = 0;
    DEVINFO info;
    FILEATTRIBUTE fi;
    HAPPLICATION outApp = nullptr;
    HCONTAINER outContainer = nullptr;
    uint8_t buffer[64] = {};
    using Fn = std::function<ULONG(void*)>;
    struct Family {
        const char* what;
        Fn call;
        std::vector<void*> wrongKinds;
        ULONG nullCode;
    };
    const std::vector<void*> notDevice = {app, container, madeUp};
    const std::vector<void*> notApp = {dev, container, madeUp, closedApp};
    const std::vector<void*> notContainer = {dev, app, madeUp, closedContainer};
    const Family families[] = {
        {"SetLabel", [&](void* h) { return lib->SetLabel(h, S("x")); }, notDevice, SAR_INVALIDHANDLEERR},
        {"GetDevInfo", [&](void* h) { return lib->GetDevInfo(h, &info); }, notDevice, SAR_INVALIDHANDLEERR},
        {"DevAuth", [&](void* h) { return lib->DevAuth(h, buffer, 16); }, notDevice, SAR_INVALIDHANDLEERR},
        {"LockDev", [&](void* h) { return lib->LockDev(h, 0); }, notDevice, SAR_INVALIDHANDLEERR},
        {"EnumApplication", [&](void* h) { return lib->EnumApplication(h, nullptr, &u); }, notDevice,
         SAR_INVALIDHANDLEERR},
        {"OpenApplication", [&](void* h) { return lib->OpenApplication(h, S("App"), &outApp); }, notDevice,
         SAR_INVALIDPARAMERR},
        {"DisConnectDev", [&](void* h) { return lib->DisConnectDev(h); }, notDevice, SAR_INVALIDHANDLEERR},
        {"VerifyPIN", [&](void* h) { return lib->VerifyPin(h, 3, &u); }, notApp, SAR_INVALIDHANDLEERR},
        {"GetPINInfo", [&](void* h) { return lib->GetPinInfo(h, 3, &u, &v, &d); }, notApp,
         SAR_INVALIDHANDLEERR},
        {"ClearSecureState", [&](void* h) { return lib->ClearSecureState(h); }, notApp, kClearNullHandle},
        {"CloseApplication", [&](void* h) { return lib->CloseApplication(h); }, notApp, SAR_INVALIDHANDLEERR},
        {"GetFileInfo", [&](void* h) { return lib->GetFileInfo(h, S("f"), &fi); }, notApp,
         SAR_INVALIDHANDLEERR},
        {"ReadFile", [&](void* h) { return lib->ReadAppFile(h, S("f"), 0, 1, buffer, &u); }, notApp,
         SAR_INVALIDHANDLEERR},
        {"CreateContainer", [&](void* h) { return lib->CreateContainer(h, S("K"), &outContainer); }, notApp,
         SAR_INVALIDPARAMERR},
        {"GetContainerType", [&](void* h) { return lib->GetContainerType(h, &u); }, notContainer,
         SAR_INVALIDHANDLEERR},
        {"ExportCertificate", [&](void* h) { return lib->ExportCertificate(h, 0, buffer, &u); }, notContainer,
         SAR_INVALIDHANDLEERR},
        {"CloseContainer", [&](void* h) { return lib->CloseContainer(h); }, notContainer,
         SAR_INVALIDHANDLEERR},
    };
    const size_t sent = token->sent.size();
    for (const Family& f : families) {
        EXPECT_EQ(f.call(nullptr), f.nullCode) << f.what << " null";
        for (void* h : f.wrongKinds) EXPECT_EQ(f.call(h), SAR_INVALIDHANDLEERR) << f.what << " " << h;
    }
    EXPECT_EQ(token->sent.size(), sent);
    EXPECT_EQ(outApp, nullptr);
    EXPECT_EQ(outContainer, nullptr);
    // The real handle still works after all the refusals.
    EXPECT_EQ(lib->VerifyPin(app, 3, &u), SAR_OK) << "the real handle still works";
}

// After a disconnect, the device's application and container handles are refused with nothing
// sent, and a second disconnect fails too.
TEST_F(SkfCommands, DisconnectingOrphansTheDevicesHandles) {
    HAPPLICATION app = OpenApp();
    HCONTAINER c = NewContainer(app);
    ASSERT_EQ(lib->DisConnectDev(dev), SAR_OK);
    ULONG u = 0;
    const size_t sent = token->sent.size();
    EXPECT_EQ(lib->VerifyPin(app, 3, &u), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(lib->GetContainerType(c, &u), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(lib->CloseContainer(c), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(lib->CloseApplication(app), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(lib->DisConnectDev(dev), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(token->sent.size(), sent);
}

// A device that cannot be opened, or a 260-character name, gives kConnectFailed; a null name is a
// handle error. GetDevState reports 1 when the device can be opened and 0 otherwise, both with
// SAR_OK.
TEST_F(SkfCommands, ConnectionFailuresReportSix) {
    token->connectable = false;
    DEVHANDLE other = nullptr;
    EXPECT_EQ(lib->ConnectDev(S("\\\\?\\other"), &other), kConnectFailed);
    EXPECT_EQ(other, nullptr);
    const std::string tooLong(260, 'p');
    token->connectable = true;
    EXPECT_EQ(lib->ConnectDev(S(tooLong), &other), kConnectFailed);
    EXPECT_EQ(lib->ConnectDev(nullptr, &other), SAR_INVALIDHANDLEERR);
    ULONG state = 7;
    EXPECT_EQ(lib->GetDevState(S("\\\\?\\x"), &state), SAR_OK);
    EXPECT_EQ(state, 1u);
    token->connectable = false;
    EXPECT_EQ(lib->GetDevState(S("\\\\?\\x"), &state), SAR_OK);
    EXPECT_EQ(state, 0u);
}

// The raw exchange: without an answer buffer it reports the command's Le and sends nothing; the
// command must be its header and exactly Lc data bytes; the answer is copied only when it fits.
TEST_F(SkfCommands, TransmitReportsLeChecksLcAndBoundsTheAnswer) {
    const size_t before = token->sent.size();
    // Le 0x0204, written as 04 02, is reported as 516.
    Bytes bare = Header(0x80, 0x5C, 1, 0, 0, 0x0204);
    ULONG length = 0;
    ASSERT_EQ(lib->Transmit(dev, bare.data(), ULONG(bare.size()), nullptr, &length), SAR_OK);
    EXPECT_EQ(length, 516u);
    Bytes withData = Cat(Header(0x80, 0x5C, 1, 0, 2, 0x0010), {0x34, 0x12});
    ASSERT_EQ(lib->Transmit(dev, withData.data(), ULONG(withData.size()), nullptr, &length), SAR_OK);
    EXPECT_EQ(length, 0x10u) << "the header's Le, not the last data bytes";
    EXPECT_EQ(token->sent.size(), before);

    uint8_t answer[8];
    length = sizeof answer;
    // Seven bytes are short of a header, and Lc 3 followed by only two data bytes is also refused.
    // Nothing is sent for either.
    EXPECT_EQ(lib->Transmit(dev, bare.data(), 7, answer, &length), SAR_INDATAERR);
    Bytes lying = Cat(Header(0x80, 0x5C, 1, 0, 3, 0), {appId[0], appId[1]});
    EXPECT_EQ(lib->Transmit(dev, lying.data(), ULONG(lying.size()), answer, &length), SAR_INDATAERR);
    EXPECT_EQ(lib->Transmit(nullptr, bare.data(), 8, answer, &length), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(token->sent.size(), before);

    token->scripted.push_back({ApduStatus::kAnswered, 0x9000, Bytes(9, 0xAB)});
    length = sizeof answer;
    // A 9-byte answer for an 8-byte buffer reports 9 and copies nothing, though the command was
    // sent.
    EXPECT_EQ(lib->Transmit(dev, withData.data(), ULONG(withData.size()), answer, &length),
              SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(token->Last(), withData) << "sent as given";
    token->scripted.push_back({ApduStatus::kAnswered, 0x6A82, Bytes{7, 7}});
    length = sizeof answer;
    EXPECT_EQ(lib->Transmit(dev, withData.data(), ULONG(withData.size()), answer, &length),
              kStatusBase | 0x6A82);
    // A refusal still hands over the answer's data when it fits.
    EXPECT_EQ(length, 2u) << "data still delivered with a refusal";
    EXPECT_EQ(answer[1], 7);
}

// The raw exchange sends the container ids, the parameter byte and a zero byte before the data. Lc
// is 134 = 4 + 2 + 128, and the parameter byte sits at offset 12, after the 8-byte header and the
// 4 id bytes.
TEST_F(SkfCommands, ExtKeyOperationSendsTheCryptCommandWithTheCallersParameters) {
    HCONTAINER c = NewContainer(OpenApp());
    const Bytes block(128, 0x5A);
    ULONG length = 0;
    ASSERT_EQ(lib->ExtKeyOperation(c, 1, 0x33, 0x44, block.data(), ULONG(block.size()), nullptr, &length),
              SAR_OK);
    // The size query reports kLargestRsa and sends nothing.
    EXPECT_EQ(length, 256u);
    token->scripted.push_back({ApduStatus::kAnswered, 0x9000, Bytes(128, 0x11)});
    Bytes out(256);
    length = ULONG(out.size());
    ASSERT_EQ(lib->ExtKeyOperation(c, 1, 0x33, 0x44, block.data(), ULONG(block.size()), out.data(), &length),
              SAR_OK);
    EXPECT_EQ(length, 128u);
    const Bytes& sent = token->Last();
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8), Header(0x80, 0x5C, 0x33, 0x44, 134, 0));
    EXPECT_EQ(Bytes(sent.begin() + 12, sent.begin() + 14), (Bytes{1, 0}));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), sent.begin() + 14));
}

// GenRsaKeyPair takes the modulus and exponent at their exact lengths. An ExportPublicKey answer
// stating an unexpected bit length fails and leaves the blob zeroed.
TEST_F(SkfCommands, RsaKeyPairRecordsFollowTheKeysRealLength) {
    HAPPLICATION app = OpenApp();
    HCONTAINER c = NewContainer(app, "Keys");
    Bytes answer(256, 0xC3);
    answer.insert(answer.end(), {0, 1, 0, 1});
    token->scripted.push_back({ApduStatus::kAnswered, 0x9000, answer});
    RSAPUBLICKEYBLOB blob{};
    ASSERT_EQ(lib->GenRsaKeyPair(c, 2048, 1, &blob), SAR_OK);
    EXPECT_EQ(token->Last(),
              Cat(Header(0x80, 0x54, 1, 0, 6, 260), {appId[0], appId[1], 0x0A, 0x01, 0x00, 0x08}));
    EXPECT_EQ(blob.Modulus[0], 0xC3);
    EXPECT_EQ(blob.PublicExponent[3], 1);
    token->scripted.push_back({ApduStatus::kAnswered, 0x9000, Bytes(131, 0xC3)});
    // 1024 bits needs 128 + 4 = 132 bytes, so 131 fails.
    EXPECT_EQ(lib->GenRsaKeyPair(c, 1024, 1, &blob), SAR_FAIL) << "one byte short";

    // The export states 1536 bits: no record is made up for it.
    token->AddKeyPair("App", "Keys", 1);
    // The export answer states 1536 bits (00 06 little-endian) and carries 192 further bytes. One
    // single-byte answer is queued before it.
    Bytes odd = {0x00, 0x06, 0, 0, 0, 1, 0, 1};
    odd.resize(8 + 192, 0xAA);
    token->scripted.push_back({ApduStatus::kAnswered, 0x9000, Bytes{1}});
    token->scripted.push_back({ApduStatus::kAnswered, 0x9000, odd});
    RSAPUBLICKEYBLOB exported{};
    ULONG length = sizeof exported;
    EXPECT_EQ(lib->ExportPublicKey(c, 1, reinterpret_cast<BYTE_SKF*>(&exported), &length), SAR_FAIL);
    EXPECT_EQ(exported.BitLen, 0u);
}

}  // namespace
}  // namespace nqx::skf::test
