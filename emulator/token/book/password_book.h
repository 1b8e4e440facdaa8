// The virtual token's password book: password items in categories, secure notes, device
// information and parameters, the status words, the power-on password with its retries and lock,
// the key-press confirmation of every change, and item encryption. It answers NQLComm's device
// operations (MTYPE 3, CLA 1) and general commands (MTYPE 6, CLA 3 and 4) as laid out in
// skf/protocol/book_protocol.h, and keeps its state in the token's state store ("book/").
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/firmware_image.h"
#include "item_cipher.h"
#include "key_press.h"
#include "protocol/book_protocol.h"
#include "state_store.h"
#include "token_data.h"
#include "virtual_token.h"

namespace nqx::vtoken::book {

namespace proto = nqx::proto;

struct BookOptions {
    // A model beginning with 'Q' is the second hardware generation.
    std::u16string model = u"Q9-7740";
    std::u16string firmware = u"1.02.003";
    std::string serial;  // 16 characters; empty: made from the token's random source once
    uint32_t bookCapacity = 1000;
    uint32_t noteCapacity = 100;
    uint32_t categoryCapacity = 20;
    uint32_t pinMinLength = 4;
    uint32_t pinMaxLength = 16;
    uint32_t pinTries = 6;
    std::chrono::milliseconds keyTimeout{60000};
    // The cloud service's key for the data dev_Activate takes (token_data.h); the emulator's
    // setting, shared with the cloud emulator.
    IssuerKey issuerKey{'N', 'Q', 'X', ' ', 'i', 's', 's', 'u', 'e', 'r', ' ', 'k', 'e', 'y', '0', '1'};
    // The maker's firmware signing key (public half); the emulator's images are signed with the
    // seed "NQX emulator firmware signing 01".
    proto::MakerPublicKey firmwareKey{0x2b, 0x00, 0xa9, 0x85, 0x70, 0x35, 0x4e, 0xce, 0x1b, 0x27, 0x7b,
                                      0x5c, 0xc5, 0x54, 0x81, 0x46, 0xb5, 0x4d, 0x92, 0x21, 0x3f, 0xdc,
                                      0xec, 0x26, 0x6a, 0xb1, 0xaa, 0x03, 0x47, 0xba, 0x87, 0x0c};
    // How long the token stays away while it restarts after a firmware upgrade.
    std::chrono::milliseconds restartOffTime{1500};
};

// State the token starts with on first use (tests pick it); kept afterwards in the store.
struct InitialFlags {
    bool activated = true;
    bool userKey = false;
    bool clockSet = true;
};

class PasswordBook {
public:
    using Random = std::function<void(uint8_t*, size_t)>;

    PasswordBook(StateStore& state, KeyPressWait& keyPress, Random random, BookOptions options = {},
                 InitialFlags initial = {});

    // Answers one command of the book's families.
    FamilyAnswer Handle(const FamilyRequest& request);

    // Controls and inspection for tests and people.
    bool SecondGeneration() const;
    void SetModel(std::u16string model);
    void SetFlags(const InitialFlags& flags);
    // The token was unplugged: the entered power-on password and any wait are forgotten.
    void PowerCycle();
    InitialFlags Flags() const;
    // A power-on password as the user would set it (tries full, not yet entered); empty: none.
    void SetPowerOnPassword(const std::string& pin);
    // The user typed a power-on password on the token's own keys: entered when right, one try
    // used when wrong. Answers as a login would.
    uint32_t EnterOnToken(const std::string& pin);
    // Every try used: the token is locked until a factory reset or an emergency code.
    void Lock();
    // A locked token shows an unlock challenge of eight digits (empty when not locked); the user
    // asks the cloud service for its emergency code and types that on the token. The right code
    // unlocks: tries full, the forgotten power-on password removed so a new one can be set.
    // Every code typed uses up the challenge, so codes cannot be guessed against one challenge.
    std::string UnlockChallengeOnScreen();
    uint32_t EnterEmergencyCode(std::string_view code);
    // One line for people: generation, activation, binding, power-on password, tries, clock.
    std::string StateText() const;
    // The password the user typed on the PC for an item (the emulator's screen would show it).
    std::optional<std::string> ItemPasswordOf(std::u16string_view title) const;
    // The backup key as the token's screen shows it after dev_backupKey.
    std::array<uint8_t, 16> BackupKeyOnScreen();
    // While a backup key typed on the PC is awaited, the token's screen shows which of the PC's
    // sixteen key symbols stands for each digit: symbol[digit]. A new order for every entry, so
    // the clicks on the PC tell nothing of the key. Empty when no such entry waits.
    std::optional<std::array<uint8_t, 16>> KeySymbolsOnScreen() const;
    // What the token's screen shows for the backup key, as one line: "backup key XXXX ... XXXX"
    // (eight groups of four hex digits) once it was asked to show it, "key map 0=S 1=S ... F=S"
    // (each digit with the symbol that types it) while a typed key is awaited, else "nothing".
    std::string BackupKeyScreen();
    // The reset code as the token's screen shows it (the token makes one when it has none).
    std::string ResetCodeOnScreen();
    std::u16string Firmware() const;
    std::optional<std::vector<uint8_t>> UserKey() const;
    // True once after an answer that requires the token to restart (a firmware was installed);
    // the installer schedules the restart with the token's deferred control.
    bool TakeRestartRequest();

private:
    struct Item {
        proto::Entry entry;
        std::string password;  // never leaves the token through the link
    };
    struct Category {
        int32_t id = 0;
        std::u16string name;
    };
    struct Pending {
        std::function<uint32_t()> apply;  // runs once the user confirmed on the token
        bool awaitsInput = false;         // a password typed on the PC comes first
        std::function<uint32_t(std::vector<uint8_t>&)> takeInput;
        std::optional<std::array<uint8_t, 16>> keySymbols{};  // a backup key's entry: symbol[digit]
        // A backup key's entry ends timed out when no group comes by then (each one that comes
        // gives the person the key's time-out again); a password typed on the PC has no such time.
        std::optional<KeyPressWait::Clock::time_point> inputUntil{};
    };

    // Commands.
    FamilyAnswer ReadInfo(const FamilyRequest& r);
    FamilyAnswer SetParams(const FamilyRequest& r);
    FamilyAnswer StartPin(const FamilyRequest& r);
    FamilyAnswer Input(const FamilyRequest& r);
    FamilyAnswer Response(const FamilyRequest& r);
    FamilyAnswer ExitExclusive();
    FamilyAnswer Login(const FamilyRequest& r);
    FamilyAnswer CreateItem(const FamilyRequest& r);
    FamilyAnswer UpdateItem(const FamilyRequest& r);
    FamilyAnswer DeleteItem(const FamilyRequest& r);
    FamilyAnswer ShowItem(const FamilyRequest& r, bool note);
    FamilyAnswer RenameCategory(const FamilyRequest& r);
    FamilyAnswer Retitle(const FamilyRequest& r);
    FamilyAnswer ReadItems(const FamilyRequest& r);
    FamilyAnswer ReadNotes(const FamilyRequest& r);
    FamilyAnswer Crypt(const FamilyRequest& r, bool encrypt);
    FamilyAnswer CreateNote(const FamilyRequest& r);
    FamilyAnswer UpdateNote(const FamilyRequest& r);
    FamilyAnswer DeleteNote(const FamilyRequest& r);
    FamilyAnswer Backup(const FamilyRequest& r);
    FamilyAnswer Restore(const FamilyRequest& r);
    FamilyAnswer BackupKey(const FamilyRequest& r);
    FamilyAnswer TokenDataCommand(const FamilyRequest& r);
    FamilyAnswer ResetCode(const FamilyRequest& r);
    FamilyAnswer FirmwareDownload(const FamilyRequest& r);

    // Backups: the book's content sealed under a backup key.
    std::vector<uint8_t> SealBackup(const std::array<uint8_t, 16>& key);
    uint32_t OpenBackup(std::span<const uint8_t> blob, std::vector<Item>* items,
                        std::vector<Category>* categories, std::vector<proto::Entry>* notes);
    const std::array<uint8_t, 16>& BackupKeyLocked();

    // Helpers (mutex held).
    uint32_t Refuse(proto::Refusal r) const;
    bool SecondGenerationLocked() const { return !model_.empty() && model_[0] == u'Q'; }
    // The token's own clock, in seconds since 1970 as it counts them.
    uint32_t TokenClock() const;
    void SetClockLocked(uint32_t tokenTime);
    // kOk when the book may be used now: not locked, and the power-on password entered if set.
    uint32_t AccessStatus() const;
    FamilyAnswer BeginConfirmation(std::function<uint32_t()> apply);
    // A change of an item, a note or a category name. The first generation confirms every change
    // on its key; the second takes it at once (its key confirms what its screen shows: a password
    // typed on the PC, a deletion), and refuses it while another operation waits for the key.
    FamilyAnswer ApplyChange(std::function<uint32_t()> apply);
    void StartWait(Pending p);
    // The input the wait asks for first did not come in time (a backup key's entry).
    bool EntryTimedOutLocked() const;
    uint32_t CheckPin(const std::string& pin);
    Item* FindItem(std::u16string_view title);
    proto::Entry* FindNote(std::u16string_view title);
    const Category* FindCategory(int32_t id) const;
    const Category* FindCategoryByName(std::u16string_view name) const;
    // Resolves the category of an item request, creating it when new; a refusal status or kOk.
    uint32_t ResolveCategory(proto::Entry* entry, bool create);
    void DropUnusedCategories();
    const ItemKey& ItemKeyLocked();
    FamilyAnswer Page(const std::vector<proto::Entry>& all, uint32_t start) const;
    proto::StatusWords Words() const;
    std::string PinDigest(const std::string& pin) const;

    void Load();
    void Save();
    // Persistence (book_persistence.cpp). Activation, user key, reset code and firmware version:
    // a record of their own ("book/admin").
    void LoadAdmin();
    void SaveAdmin();
    const std::string& ResetCodeLocked();
    std::string Digits(size_t n);
    void ClearToFactoryFreshLocked();
    void FactoryResetLocked();
    void DropFirmwareTransfer();

    mutable std::mutex mutex_;
    StateStore& state_;
    KeyPressWait& keyPress_;
    Random random_;
    BookOptions options_;

    // Persistent.
    std::string serial_;
    std::u16string model_;
    std::u16string name_ = u"Norqal";
    uint32_t screenOffSeconds_ = 30;
    uint32_t powerOffSeconds_ = 300;
    // The token's clock runs on its own: it read clockBase_ when the PC's clock read clockAnchor_.
    uint32_t clockBase_ = 0;
    uint32_t clockAnchor_ = 0;
    InitialFlags flags_;
    std::string pinDigest_;  // empty: no power-on password
    std::string pinSalt_;
    uint32_t pinTriesLeft_ = 0;
    std::vector<Item> items_;
    std::vector<Category> categories_;
    std::vector<proto::Entry> notes_;
    std::optional<ItemKey> itemKey_;
    std::optional<std::array<uint8_t, 16>> backupKey_;
    std::u16string firmware_;
    std::string resetCode_;        // empty: made when first asked for
    std::string unlockChallenge_;  // empty: made when first shown
    std::vector<uint8_t> userKey_;

    // Until the token is unplugged.
    bool pinEntered_ = false;
    std::optional<Pending> pending_;
    // The final status of the last wait, answered to every later poll until the next operation
    // or an abandon: the client may poll from two threads, and both must see how it ended. Each
    // wait has a number, given with the answer that starts it; a poll that names a number gets
    // only that operation's outcome, so a poller of an abandoned operation never takes the next
    // one's.
    std::optional<uint32_t> lastFinal_;
    uint32_t pendingOp_ = 0;
    uint32_t lastFinalOp_ = 0;
    uint32_t nextOp_ = 1;
    std::optional<std::u16string> shown_;
    std::vector<uint8_t> backupBlob_;   // made by the last confirmed backup, read piece by piece
    std::vector<uint8_t> restoreBlob_;  // arriving piece by piece
    std::optional<std::array<uint8_t, 16>> enteredBackupKey_;
    bool backupKeyShown_ = false;  // until the screen shows something else
    bool firmwareAuthorised_ = false;
    std::vector<uint8_t> firmwareImage_;  // arriving piece by piece
    uint32_t firmwareSize_ = 0;
    bool restartRequested_ = false;
};

// The book of a token, kept alive by its registered handlers.
std::shared_ptr<PasswordBook> InstallPasswordBook(VirtualToken& token, BookOptions options,
                                                  InitialFlags initial = {});

}  // namespace nqx::vtoken::book
