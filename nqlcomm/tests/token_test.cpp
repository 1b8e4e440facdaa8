// NQLComm's token operations through the secure link to virtual tokens in this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "NQLComm.h"
#include "link/link_log.h"
#include "temp_folder.h"
#include "testsupport/virtual_tokens.h"
#include "token_fixture.h"

namespace nqlcomm {
namespace {

using nqx::vtoken::KeyAutoAnswer;

constexpr TOKEN_STATUS kOk = TOKEN_STATUS_OK;
constexpr TOKEN_STATUS kWait = TOKEN_STATUS_WAIT_KEY;

class TokenTest : public TokenFixture {
protected:
    // The default key timeout is 60 s. The cancel test passes 200 ms so that a wait can time out.
    void Attach(nqx::vtoken::book::BookOptions options = {},
                std::chrono::milliseconds keyTimeout = std::chrono::seconds(60)) {
        token_ = &tokens_.Add(options, keyTimeout);
    }
    // Entry 0 of the enumeration is always opened, so with several tokens the choice depends on
    // EnumVXDevices' order.
    void* OpenFirst(const char* pin = nullptr) {
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        EXPECT_EQ(EnumVXDevices(&list, &count), 0);
        EXPECT_GE(count, 1u);
        return OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, pin, nullptr, 0, nullptr, nullptr);
    }
    // The structs are copied from the returned block before it is freed. On any status other than
    // kOk, or with no block, the result is empty.
    std::vector<tagSECURITYBOOK_ITEM> Items(bool notes = false) {
        tagSECURITYBOOK_ITEM* block = nullptr;
        uint32_t count = 0;
        const TOKEN_STATUS status = notes ? dev_enumSecurityNote(device_, &block, &count)
                                          : dev_enumSecurityBook(device_, &block, &count);
        std::vector<tagSECURITYBOOK_ITEM> out;
        if (status == kOk && block) out.assign(block, block + count);
        FreeDLLMemory(block);
        return out;
    }
};

TEST_F(TokenTest, DetectionReadsSerialInformationAndStatus) {
    Attach();
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    char serial[17] = {};
    // The 16-character serial needs 17 bytes with its terminator, so a 16-byte buffer is reported
    // too small.
    ASSERT_EQ(dev_getDeviceID(device_, serial, 17), kOk);
    EXPECT_STREQ(serial, "NQ00000000000001");
    EXPECT_EQ(dev_getDeviceID(device_, serial, 16), TOKEN_STATUS_BUFFER_TOO_SMALL);

    tagDEVICEINFO info{};
    // The caller marks the serial as valid on the way in, and the call adds the info-valid flag on
    // the way out.
    info.dwFlags = DEVICEINFO_SERIAL_VALID;
    ASSERT_EQ(dev_getDeviceInformation(device_, &info), kOk);
    EXPECT_EQ(info.dwFlags, DEVICEINFO_SERIAL_VALID | DEVICEINFO_INFO_VALID);
    EXPECT_STREQ(info.szSerial, L"NQ00000000000001");
    EXPECT_EQ(info.szModel[0], L'Q');
    // The firmware must compare newer than "0.99.027".
    EXPECT_GT(CompareARMVersionW(info.szFirmware, L"0.99.027"), 0);
    EXPECT_EQ(info.nBookCapacity, 1000u);
    EXPECT_EQ(info.nPinMinLength, 4u);
    EXPECT_EQ(info.nPinMaxLength, 16u);
    EXPECT_STREQ(info.szName, L"Norqal");
    // A null info pointer returns kOk while the token is activated. Once activation is cleared, it
    // returns a different status.
    EXPECT_EQ(dev_getDeviceInformation(device_, nullptr), kOk);  // activated
    token_->book->SetFlags({/*activated=*/false, /*userKey=*/false, /*clockSet=*/false});
    EXPECT_EQ(dev_getDeviceInformation(device_, nullptr), 0x66096405u);
    // The default flags are restored so the status reads below see an activated token.
    token_->book->SetFlags({});

    uint32_t s1 = 0, s2 = 0;
    ASSERT_EQ(dev_getDeviceStatus(device_, &s1, &s2, nullptr), kOk);
    EXPECT_TRUE(s1 & 0x4);         // ready
    EXPECT_TRUE(s1 & 0x8);         // activated
    EXPECT_FALSE(s2 & 0x1000000);  // no power-on password yet

    // The name is the last argument, and the information read back shows it.
    ASSERT_EQ(dev_setDeviceParamater(device_, 0, 0, 0, 0, 0, "Desk"), kOk);
    ASSERT_EQ(dev_getDeviceInformation(device_, &info), kOk);
    EXPECT_STREQ(info.szName, L"Desk");
}

TEST_F(TokenTest, PasswordBookThroughTheExports) {
    Attach();
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    ASSERT_EQ(Confirmed(dev_addSecurityBook(device_, "mailbox", "work mail", "alice", "", 10000, "work",
                                            1700000000)),
              kOk);
    ASSERT_EQ(Confirmed(dev_addSecurityBook(device_, "bankcard", "", "bob", "", 10001, "home", 0)), kOk);
    // A duplicate title is refused at once with no key wait.
    EXPECT_EQ(dev_addSecurityBook(device_, "mailbox", "", "", "", 10000, "work", 0), 0x640510A1u);  // exists
    auto items = Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items[0].szTitle, L"mailbox");
    EXPECT_EQ(items[0].nCatalogId, 10000);
    EXPECT_STREQ(items[0].szCatalog, L"work");
    EXPECT_STREQ(items[0].szText, L"work mail");
    EXPECT_STREQ(items[0].szAccount, L"alice");
    // The modification time passed to the add comes back unchanged.
    EXPECT_EQ(items[0].tModified, 1700000000);

    ASSERT_EQ(Confirmed(dev_updateSecurityBook(device_, "mailbox", "moved", "alice2", "", 0, nullptr, 0, 0)),
              kOk);
    // The category with id 10001 is renamed from "home" to "family". The second item shows the new
    // name.
    ASSERT_EQ(Confirmed(dev_updateCatalog(device_, 10001, "home", "family", "1.02.003")), kOk);
    ASSERT_EQ(dev_updateSecurityBookItemTitle(device_, "mailbox", "email"), kOk);
    // Renaming a title onto one already in use returns the same status as a duplicate add.
    EXPECT_EQ(dev_updateSecurityBookItemTitle(device_, "email", "bankcard"), 0x640510A1u);
    items = Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_STREQ(items[0].szTitle, L"email");
    EXPECT_STREQ(items[0].szCatalog, L"work");  // kept: no category given
    EXPECT_STREQ(items[0].szAccount, L"alice2");
    EXPECT_STREQ(items[1].szCatalog, L"family");

    // While an item is shown, the page-down byte is accepted as input with kOk.
    ASSERT_EQ(dev_showSecurityBook(device_, "email"), kOk);
    const uint8_t pageDown = 0x19;
    EXPECT_EQ(dev_sendInput(device_, &pageDown, 1), kOk);
    // A missing title returns this status. The second delete of "email" returns the same one.
    EXPECT_EQ(dev_showSecurityBook(device_, "missing"), 0x640510A6u);
    ASSERT_EQ(Confirmed(dev_deleteSecurityBook(device_, "email")), kOk);
    EXPECT_EQ(dev_deleteSecurityBook(device_, "email"), 0x640510A6u);
    EXPECT_EQ(Items().size(), 1u);

    // Notes, in the first generation's numbers this time.
    token_->book->SetModel(u"NQ-7702");
    tagSECURITYBOOK_ITEM* block = reinterpret_cast<tagSECURITYBOOK_ITEM*>(1);
    uint32_t count = 7;
    EXPECT_EQ(dev_enumSecurityNote(device_, &block, &count), 0x64056803u);  // no notes yet
    ASSERT_EQ(Confirmed(dev_addSecurityNote(device_, "wifi", "correct horse", 0, 0)), kOk);
    // A second note with the same title is refused at once.
    EXPECT_EQ(dev_addSecurityNote(device_, "wifi", "again", 0, 0), 0x64056802u);
    ASSERT_EQ(Confirmed(dev_updateSecurityNote(device_, "wifi", "battery staple", 0)), kOk);
    auto notes = Items(true);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_STREQ(notes[0].szText, L"battery staple");
    EXPECT_EQ(dev_showSecurityNote(device_, "none"), 0x64056803u);
    ASSERT_EQ(Confirmed(dev_deleteSecurityNote(device_, "wifi")), kOk);
    EXPECT_EQ(dev_deleteSecurityNote(device_, "wifi"), 0x64056803u);
}

TEST_F(TokenTest, KeyWaitCancelledTimedOutAbandonedAndConfirmedFromAnotherThread) {
    nqx::vtoken::book::BookOptions firstGeneration;  // it confirms a new note on its key
    firstGeneration.model = u"NQ-7702";
    Attach(firstGeneration, std::chrono::milliseconds(200));
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);

    ASSERT_EQ(dev_addSecurityNote(device_, "n1", "t", 0, 0), kWait);
    // A cancel on the token ends the wait as cancelled.
    token_->token->CancelOnToken();
    EXPECT_EQ(WaitForFinal(), TOKEN_STATUS_KEY_CANCELLED);

    ASSERT_EQ(dev_addSecurityNote(device_, "n1", "t", 0, 0), kWait);
    // With no press, the 200 ms timeout expires well within WaitForFinal's 2000 polls of at least
    // 2 ms each.
    EXPECT_EQ(WaitForFinal(), TOKEN_STATUS_KEY_TIMEOUT);

    ASSERT_EQ(dev_addSecurityNote(device_, "n1", "t", 0, 0), kWait);
    // A second thread leaves exclusive mode and ends the pending wait, so the next response is no
    // longer a wait.
    std::thread other([this] { EXPECT_EQ(dev_exitExclusiveMode(device_), kOk); });
    other.join();
    EXPECT_NE(dev_getResponse(device_, nullptr, 0, 0, 0), kWait);
    // Null output pointers are refused as a bad argument.
    EXPECT_EQ(dev_enumSecurityNote(device_, nullptr, nullptr), TOKEN_STATUS_BAD_ARGUMENT);

    ASSERT_EQ(dev_addSecurityNote(device_, "n1", "t", 0, 0), kWait);
    // This poller waits on another thread; the 20 ms sleep lets it start polling before the key
    // press.
    std::thread poller([this] { EXPECT_EQ(WaitForFinal(), kOk); });
    ::Sleep(20);
    token_->token->PressKey();
    poller.join();
    // Only the confirmed add stored a note. The cancelled, timed-out and abandoned adds left
    // nothing.
    EXPECT_EQ(Items(true).size(), 1u);
}

// Pulling the token out and plugging it back in is a power cycle: the power-on password entered
// before no longer counts, and no wait of before survives.
TEST_F(TokenTest, ReplugForgetsTheEnteredPowerOnPassword) {
    Attach();
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    // The call with 0 starts setting the power-on password, "2468" is sent as input, and the key
    // press confirms it.
    ASSERT_EQ(dev_verify_modifyPIN_EM(device_, 0), kWait);
    char pin[32] = "2468";
    ASSERT_EQ(dev_sendInput(device_, pin, 4), kWait);
    ASSERT_EQ(Confirmed(kWait), kOk);
    CloseVXDevice(device_);
    device_ = OpenFirst("2468");
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    uint32_t s2 = 0;
    ASSERT_EQ(dev_getDeviceStatus(device_, nullptr, &s2, nullptr), kOk);
    EXPECT_TRUE(s2 & 0x80000) << "entered";
    // With the password entered, the add finishes at once but the delete waits. That wait is left
    // pending when the handle is closed.
    ASSERT_EQ(dev_addSecurityBook(device_, "title", "", "", "", 0, "cat", 0), kOk);
    ASSERT_EQ(dev_deleteSecurityBook(device_, "title"), kWait);
    CloseVXDevice(device_);

    token_->token->Unplug();
    token_->token->Plug();
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    ASSERT_EQ(dev_getDeviceStatus(device_, nullptr, &s2, nullptr), kOk);
    EXPECT_FALSE(s2 & 0x80000) << "no longer entered after the replug";
    tagSECURITYBOOK_ITEM* block = nullptr;
    uint32_t count = 0;
    // After the replug, opening without the password gives the same closed-book status seen when
    // no password is given at open.
    EXPECT_EQ(dev_enumSecurityBook(device_, &block, &count), 0x64056608u);
    EXPECT_EQ(dev_getResponse(device_, nullptr, 0, 0, 0), 0x6405E010u) << "the wait of before is gone";
}

TEST_F(TokenTest, PowerOnPasswordSetThenRequiredAtOpen) {
    Attach();
    device_ = OpenFirst("417294");  // no password yet: any opening works
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    ASSERT_EQ(dev_verify_modifyPIN_EM(device_, 0), kWait);
    char pin[32] = "2468";
    ASSERT_EQ(dev_sendInput(device_, pin, 4), kWait);
    ASSERT_EQ(Confirmed(kWait), kOk);
    uint32_t s2 = 0;
    ASSERT_EQ(dev_getDeviceStatus(device_, nullptr, &s2, nullptr), kOk);
    // The same status bit that read clear before any password was set now reads set.
    EXPECT_TRUE(s2 & 0x1000000);
    CloseVXDevice(device_);
    token_->token->Unplug();
    token_->token->Plug();

    device_ = OpenFirst("1111");
    EXPECT_EQ(device_, NQLCOMM_NO_DEVICE);  // wrong password
    device_ = OpenFirst();                  // without a password: opens, but the book stays closed
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    // Null output pointers are checked before the closed book is reported.
    EXPECT_EQ(dev_enumSecurityBook(device_, nullptr, nullptr), TOKEN_STATUS_BAD_ARGUMENT);
    tagSECURITYBOOK_ITEM* block = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(dev_enumSecurityBook(device_, &block, &count), 0x64056608u);
    CloseVXDevice(device_);
    device_ = OpenFirst("2468");
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    // No items were added, so the count is zero.
    EXPECT_EQ(dev_enumSecurityBook(device_, &block, &count), kOk);
    EXPECT_EQ(count, 0u);
}

TEST_F(TokenTest, ItemEncryptionEndToEnd) {
    Attach();
    Attach();
    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    ASSERT_EQ(EnumVXDevices(&list, &count), 0);
    ASSERT_EQ(count, 2u);  // two tokens attached
    device_ =
        OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    void* second =
        OpenVXDevice(list.devices[1].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    ASSERT_NE(second, NQLCOMM_NO_DEVICE);

    // The text holds quotes, angle brackets, an ampersand and non-ASCII bytes; strlen counts
    // bytes, not characters.
    const char plain[] = "s3cret \"<&>\" 密码";
    char out[512];
    uint32_t outLength = sizeof out;
    ASSERT_EQ(encrypt_ITEM_MEK(device_, plain, uint32_t(std::strlen(plain)), out, &outLength, 1, 63, 1025, 1),
              kOk);
    // The output is a C string, and its reported length leaves out the terminator.
    EXPECT_EQ(std::strlen(out), outLength);
    // strcspn returns the full length only when none of the five characters appears in out.
    EXPECT_EQ(std::strcspn(out, "\"<>&'"), outLength);  // safe inside an XML attribute
    char again[512];
    uint32_t againLength = sizeof again;
    ASSERT_EQ(
        encrypt_ITEM_MEK(device_, plain, uint32_t(std::strlen(plain)), again, &againLength, 1, 63, 1025, 1),
        kOk);
    EXPECT_STREQ(out, again);  // deterministic

    char back[512];
    uint32_t backLength = sizeof back;
    ASSERT_EQ(decrypt_ITEM_MEK(device_, out, outLength, back, &backLength, 1, 63, 1025, 1), kOk);
    EXPECT_STREQ(back, plain);
    // backLength comes back as the byte length of the plain text.
    EXPECT_EQ(backLength, std::strlen(plain));

    // Another token's text, a changed text and a short buffer fail without writing.
    std::memset(back, '#', sizeof back);
    backLength = sizeof back;
    // The other token fails with the same status as the tampered text below.
    EXPECT_EQ(decrypt_ITEM_MEK(second, out, outLength, back, &backLength, 1, 63, 1025, 1), 0x6405E013u);
    std::string tampered = out;
    // The character at index 5 is swapped for a different letter: 'B' if it was 'A', otherwise
    // 'A'.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(decrypt_ITEM_MEK(device_, tampered.c_str(), outLength, back, &backLength, 1, 63, 1025, 1),
              0x6405E013u);
    // The first byte still holds the '#' fill, which shows neither failed call wrote to back.
    EXPECT_EQ(back[0], '#');
    // A 4-byte buffer is too small for the decrypted text, and the same goes for 8 bytes of
    // encrypted output below.
    backLength = 4;
    EXPECT_EQ(decrypt_ITEM_MEK(device_, out, outLength, back, &backLength, 1, 63, 1025, 1),
              TOKEN_STATUS_BUFFER_TOO_SMALL);
    outLength = 8;
    EXPECT_EQ(encrypt_ITEM_MEK(device_, plain, uint32_t(std::strlen(plain)), out, &outLength, 1, 63, 1025, 1),
              TOKEN_STATUS_BUFFER_TOO_SMALL);
    CloseVXDevice(second);
}

TEST_F(TokenTest, BackupThenRestoreIntoAFreshToken) {
    Attach();
    // References to each attached token are kept because token_ is overwritten by every Attach.
    // Entry 0 is treated as the source and entry 1 as the fresh token.
    nqx::vtoken::test::AttachedToken& source = *token_;
    Attach();
    nqx::vtoken::test::AttachedToken& fresh = *token_;
    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    ASSERT_EQ(EnumVXDevices(&list, &count), 0);
    device_ =
        OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    token_ = &source;
    ASSERT_EQ(Confirmed(dev_addSecurityBook(device_, "mailbox", "work", "alice", "", 0, "work", 0)), kOk);
    ASSERT_EQ(Confirmed(dev_addSecurityNote(device_, "wifi", "phrase", 0, 0)), kOk);

    // The backup waits for the key itself and tells the reply window once it is pressed.
    const HWND reply =
        ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    std::atomic<bool> done{false};
    std::thread presser([&] {
        while (!done) {  // a press before the wait began would be lost, so keep pressing
            ::Sleep(20);
            source.token->PressKey();
        }
    });
    unsigned char* blob = nullptr;
    uint32_t blobLength = 0;
    // dev_Backup blocks on this thread until one of the presser's presses confirms it.
    const TOKEN_STATUS backup =
        dev_Backup(device_, &blob, &blobLength, L"Q9-7740", L"1.02.003", reply, WM_APP + 36);
    done = true;
    presser.join();
    ASSERT_EQ(backup, kOk);
    ASSERT_NE(blob, nullptr);
    MSG msg;
    // PM_REMOVE takes the posted notification out of the queue, and finding it proves it was sent.
    EXPECT_TRUE(::PeekMessageW(&msg, reply, WM_APP + 36, WM_APP + 36, PM_REMOVE));
    ::DestroyWindow(reply);
    // Mode 0 shows the backup key on the source token, and BackupKeyOnScreen reads it back.
    ASSERT_EQ(dev_backupKey(device_, 0, 0), kOk);  // shown on the source token's screen
    const auto key = source.book->BackupKeyOnScreen();
    CloseVXDevice(device_);

    device_ =
        OpenVXDevice(list.devices[1].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    token_ = &fresh;
    EXPECT_EQ(dev_Restore(device_, blob, blobLength, L"1.02.003", nullptr, 0), 0x6405108Fu);  // wants the key
    // Mode 2 starts key entry on the fresh token, which waits; the start byte is accepted with
    // kOk.
    ASSERT_EQ(dev_backupKey(device_, 2, 0), kWait);
    const uint8_t start = 0x11;
    ASSERT_EQ(dev_sendInput(device_, &start, 1), kOk);
    // Typed with the symbols in the order the fresh token's screen shows.
    const auto symbols = fresh.book->KeySymbolsOnScreen();
    ASSERT_TRUE(symbols.has_value());
    // Eight groups of two key bytes cover all 16 bytes. Each 7-byte group has three header bytes,
    // the last of which numbers the group from 1 to 8, then each key byte as its high and then its
    // low nibble looked up in symbols. For example, 0x3C becomes 0xA0 + symbols[3] and 0xA0 +
    // symbols[12]. Only the eighth group returns a wait.
    for (uint8_t g = 0; g < 8; ++g) {
        uint8_t group[7] = {0x1B, 0x4C, uint8_t(g + 1)};
        for (int i = 0; i < 2; ++i) {
            group[3 + 2 * i] = uint8_t(0xA0 + (*symbols)[key[g * 2 + i] >> 4]);
            group[4 + 2 * i] = uint8_t(0xA0 + (*symbols)[key[g * 2 + i] & 0xF]);
        }
        ASSERT_EQ(dev_sendInput(device_, group, 7), g == 7 ? kWait : kOk);
    }
    ASSERT_EQ(Confirmed(kWait), kOk);
    // Auto-confirm lets the second restore finish without a press.
    fresh.token->keyPress().SetAutoAnswer(KeyAutoAnswer::kConfirm);
    ASSERT_EQ(dev_Restore(device_, blob, blobLength, L"1.02.003", nullptr, 0), kOk);
    FreeDLLMemory(blob);
    const auto items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_STREQ(items[0].szTitle, L"mailbox");
    EXPECT_EQ(Items(true).size(), 1u);
}

// Every way a secret could show in the log: as text, or as hex with or without blanks.
bool LogMentions(const std::string& log, const std::string& secret) {
    std::string hex, spaced;
    for (unsigned char c : secret) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", c);
        hex += buf;
        spaced += std::string(buf) + " ";
    }
    std::string upper = log;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return log.find(secret) != std::string::npos || upper.find(hex) != std::string::npos ||
           upper.find(spaced.substr(0, spaced.size() - 1)) != std::string::npos;
}

TEST_F(TokenTest, TheLogHoldsNoPasswordOrItemValue) {
    const nqx::test::TempFolder temp;
    const std::wstring path = temp.wide() + L"\\nqlcomm_apdu.log";
    const std::string narrowPath(path.begin(), path.end());
    // The log path is set before logging is switched on so every exchange lands in the temporary
    // file. Both are undone at the end.
    nqx::link::SetLinkLogPathForTesting(narrowPath);
    EnableAPDULog(1);

    Attach();
    // Auto-confirm ends each key wait, so WaitForFinal returns kOk without a press.
    token_->token->keyPress().SetAutoAnswer(KeyAutoAnswer::kConfirm);
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    ASSERT_EQ(dev_verify_modifyPIN_EM(device_, 0), kWait);
    ASSERT_EQ(dev_sendInput(device_, "Pin-8642", 8), kWait);
    ASSERT_EQ(WaitForFinal(), kOk);
    ASSERT_EQ(Confirmed(dev_addSecurityBook(device_, "mailbox", "", "", "", 0, "work", 0)), kOk);
    // With 1 as that argument, the update waits for the item's password, which is sent as the next
    // input.
    ASSERT_EQ(dev_updateSecurityBook(device_, "mailbox", "", "", "", 0, nullptr, 1, 0), kWait);
    ASSERT_EQ(dev_sendInput(device_, "Item-Pass-77", 12), kWait);
    ASSERT_EQ(WaitForFinal(), kOk);
    char sealed[512], plain[512];
    uint32_t sealedLength = sizeof sealed, plainLength = sizeof plain;
    ASSERT_EQ(encrypt_ITEM_MEK(device_, "Site-Secret-55", 14, sealed, &sealedLength, 1, 63, 1025, 1), kOk);
    ASSERT_EQ(decrypt_ITEM_MEK(device_, sealed, sealedLength, plain, &plainLength, 1, 63, 1025, 1), kOk);
    CloseVXDevice(device_);
    // Reopening with the password sends it through the open path as well, so that path's logging
    // is checked too.
    device_ = OpenFirst("Pin-8642");
    EnableAPDULog(0);
    nqx::link::SetLinkLogPathForTesting({});

    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    // More than 100 bytes in the log shows the exchanges really were logged.
    EXPECT_GT(log.size(), 100u);  // the exchanges were logged
    for (const std::string& secret :
         std::vector<std::string>{"Pin-8642", "Item-Pass-77", "Site-Secret-55", std::string(sealed, 24)}) {
        EXPECT_FALSE(LogMentions(log, secret)) << secret;
    }
}

TEST_F(TokenTest, BadHandlesArgumentsAndUnplugGiveClearStatuses) {
    Attach();
    // A null path, an unknown path and null enumeration arguments are each refused.
    EXPECT_EQ(OpenVXDevice(nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr), NQLCOMM_NO_DEVICE);
    EXPECT_EQ(OpenVXDevice(L"\\\\?\\nqxvtoken#9", 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr),
              NQLCOMM_NO_DEVICE);
    EXPECT_EQ(EnumVXDevices(nullptr, nullptr), -1);
    // A bad handle can be the no-device value, null or an arbitrary pointer. Every one gives
    // BAD_HANDLE, and close returns -1.
    for (void* bad : {NQLCOMM_NO_DEVICE, static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234)}) {
        EXPECT_EQ(dev_getResponse(bad, nullptr, 0, 0, 0), TOKEN_STATUS_BAD_HANDLE);
        EXPECT_EQ(dev_exitExclusiveMode(bad), TOKEN_STATUS_BAD_HANDLE);
        EXPECT_EQ(CloseVXDevice(bad), -1);
    }
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    EXPECT_EQ(dev_addSecurityBook(device_, nullptr, "", "", "", 0, "c", 0), TOKEN_STATUS_BAD_ARGUMENT);
    // A title over the allowed length is refused, as are a null title and a null category.
    EXPECT_EQ(dev_addSecurityBook(device_, "this title is far too long", "", "", "", 0, "c", 0),
              TOKEN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(dev_addSecurityBook(device_, "title", "", "", "", 0, nullptr, 0), TOKEN_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(dev_sendInput(device_, nullptr, 3), TOKEN_STATUS_BAD_ARGUMENT);
    // Mode 7 is refused as a bad argument.
    EXPECT_EQ(dev_verify_modifyPIN_EM(device_, 7), TOKEN_STATUS_BAD_ARGUMENT);

    // Pulled out while an item's deletion waits for the key.
    ASSERT_EQ(dev_addSecurityBook(device_, "title", "", "", "", 0, "cat", 0), kOk);
    ASSERT_EQ(dev_deleteSecurityBook(device_, "title"), kWait);
    token_->token->Unplug();
    // Once the token is unplugged, the pending wait and the next enumeration report an I/O
    // failure, and block stays null.
    EXPECT_EQ(dev_getResponse(device_, nullptr, 0, 0, 0), TOKEN_STATUS_IO_FAILED);
    tagSECURITYBOOK_ITEM* block = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(dev_enumSecurityBook(device_, &block, &count), TOKEN_STATUS_IO_FAILED);
    EXPECT_EQ(block, nullptr);
    // Closing a handle whose token was pulled out still returns 0.
    EXPECT_EQ(CloseVXDevice(device_), 0);
    device_ = NQLCOMM_NO_DEVICE;
    token_->token->Plug();
    device_ = OpenFirst();
    ASSERT_NE(device_, NQLCOMM_NO_DEVICE);
    EXPECT_EQ(Items().size(), 1u);  // the unconfirmed deletion never happened
}

}  // namespace
}  // namespace nqlcomm
