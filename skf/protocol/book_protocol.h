// The command set of the token's password book, notes and device operations (MTYPE 3 and 6):
// their data layouts and the token's statuses. A library of its own beside the link, read by
// NQLComm (which builds the requests) and by the virtual token's password book (which answers
// them); the commands themselves are rows of the link's command table.
//
// Every command travels as a link command (CLA, INS, P1, P2, data); the answer is data plus a
// 32-bit status (link status << 16 | SW). Texts travel as UTF-16LE with a u16 length in code
// units; integers are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "link/command_table.h"

namespace nqx::proto {

using nqx::link::CommandInfo;

// The book's commands, by their rows in the link's table.
inline constexpr const CommandInfo& kReadInfo = nqx::link::Command("DEV_READ_INFO");
inline constexpr const CommandInfo& kBackup = nqx::link::Command("DEV_DATA_BACKUP");
inline constexpr const CommandInfo& kRestore = nqx::link::Command("DEV_DATA_RESTORE");
inline constexpr const CommandInfo& kItemCreate = nqx::link::Command("PWITEM_CREATE");
inline constexpr const CommandInfo& kItemDelete = nqx::link::Command("PWITEM_DELETE");
inline constexpr const CommandInfo& kItemUpdate = nqx::link::Command("PWITEM_UPDATE");
inline constexpr const CommandInfo& kItemQuery = nqx::link::Command("PWITEM_QUERY");
inline constexpr const CommandInfo& kItemRenameCategory = nqx::link::Command("PWITEM_RENAME_CATEGORY");
inline constexpr const CommandInfo& kItemRetitle = nqx::link::Command("PWITEM_RETITLE");
inline constexpr const CommandInfo& kItemReadBatch = nqx::link::Command("PWITEM_READ_BATCH");
inline constexpr const CommandInfo& kNoteCreate = nqx::link::Command("NOTE_CREATE");
inline constexpr const CommandInfo& kNoteDelete = nqx::link::Command("NOTE_DELETE");
inline constexpr const CommandInfo& kNoteUpdate = nqx::link::Command("NOTE_UPDATE");
inline constexpr const CommandInfo& kNoteQuery = nqx::link::Command("NOTE_QUERY");
inline constexpr const CommandInfo& kNoteRead = nqx::link::Command("NOTE_READ");
inline constexpr const CommandInfo& kFirmwareDownload = nqx::link::Command("DEV_FIRMWARE_DOWNLOAD");
inline constexpr const CommandInfo& kUserKeyDownload = nqx::link::Command("DEV_USER_KEY_DOWNLOAD");
inline constexpr const CommandInfo& kDeviceSetParams = nqx::link::Command("DEV_SET_PARAMS");
inline constexpr const CommandInfo& kDevicePin = nqx::link::Command("DEV_PIN");
inline constexpr const CommandInfo& kDeviceInput = nqx::link::Command("DEV_INPUT");
inline constexpr const CommandInfo& kDeviceResponse = nqx::link::Command("DEV_RESPONSE");
inline constexpr const CommandInfo& kDeviceExitExclusive = nqx::link::Command("DEV_EXIT_EXCLUSIVE");
inline constexpr const CommandInfo& kDeviceBackupKey = nqx::link::Command("DEV_BACKUP_KEY");
inline constexpr const CommandInfo& kDeviceLogin = nqx::link::Command("DEV_LOGIN");
inline constexpr const CommandInfo& kDeviceResetCode = nqx::link::Command("DEV_RESET_CODE");
inline constexpr const CommandInfo& kItemEncrypt = nqx::link::Command("PWITEM_ENCRYPT");
inline constexpr const CommandInfo& kItemDecrypt = nqx::link::Command("PWITEM_DECRYPT");

// Every command of the password book, for registration and the log.
inline constexpr const CommandInfo* kBookCommands[] = {
    &kReadInfo,         &kDeviceSetParams, &kDevicePin,
    &kDeviceInput,      &kDeviceResponse,  &kDeviceExitExclusive,
    &kDeviceLogin,      &kItemCreate,      &kItemDelete,
    &kItemUpdate,       &kItemQuery,       &kItemRenameCategory,
    &kItemRetitle,      &kItemReadBatch,   &kItemEncrypt,
    &kItemDecrypt,      &kNoteCreate,      &kNoteDelete,
    &kNoteUpdate,       &kNoteQuery,       &kNoteRead,
    &kBackup,           &kRestore,         &kDeviceBackupKey,
    &kFirmwareDownload, &kUserKeyDownload, &kDeviceResetCode,
};

// Whether a command's data is secret (PIN, password, plain or encrypted item value): the log
// writes only its header.
constexpr bool CarriesSecret(const CommandInfo& c) {
    return &c == &kBackup || &c == &kRestore || &c == &kDevicePin || &c == &kDeviceInput ||
           &c == &kDeviceLogin || &c == &kItemEncrypt || &c == &kItemDecrypt || &c == &kUserKeyDownload;
}

// P1 of DEV_READ_INFO.
enum ReadInfoPart : uint8_t { kReadSerial = 0, kReadInformation = 1, kReadStatus = 2 };
// P1 of DEV_PIN: which password the following input carries.
enum PinMode : uint8_t { kPinNew = 0, kPinCurrent = 1 };
// P1 of DEV_DATA_BACKUP: start (waits for the key), then read the blob piece by piece (data: u32
// offset; answer: u32 total size and the piece).
enum BackupStep : uint8_t { kBackupStart = 0, kBackupRead = 1 };
// P1 of DEV_DATA_RESTORE: begin (data: u32 total size), pieces (u32 offset and bytes, in order),
// finish (checks the blob and waits for the key).
enum RestoreStep : uint8_t { kRestoreBegin = 0, kRestorePiece = 1, kRestoreFinish = 2 };
inline constexpr size_t kBlobPiece = 1600;
inline constexpr size_t kMaxBlob = 1u << 20;
// P1 of DEV_BACKUP_KEY: show the backup key on the token's screen, or take it typed on the PC
// (dev_sendInput: 0x11, then eight groups 0x1B 0x4C n d1 d2 d3 d4 with d = 0xA0 + hex digit).
enum BackupKeyMode : uint8_t { kBackupKeyShow = 0, kBackupKeyEnter = 2 };
// P1 of DEV_FIRMWARE_DOWNLOAD: begin (data: u32 image size; waits for the key press that
// authorises the upgrade), pieces once authorised (u32 offset and bytes, in order), finish (the
// token checks the image, installs it and restarts after its answer). NQLComm hands the image over
// as it came; its format and check belong to the token.
enum FirmwareStep : uint8_t { kFirmwareBegin = 0, kFirmwarePiece = 1, kFirmwareFinish = 2 };
inline constexpr size_t kMinFirmwareImage = 64;
inline constexpr size_t kMaxFirmwareImage = 4u << 20;
// DEV_USER_KEY_DOWNLOAD carries the data dev_Activate is given (activation, user key, clock
// reset, factory reset), at most this many bytes; DEV_RESET_CODE answers the reset code's digits.
inline constexpr size_t kMaxTokenData = 1024;
inline constexpr size_t kResetCodeDigits = 8;
// P1 of PWITEM_UPDATE: 1 asks the token to take a new password for the item (input follows).
inline constexpr uint8_t kUpdateTakesPassword = 1;

// ---- Statuses ------------------------------------------------------------------------------

inline constexpr uint32_t kOk = 0x90009000;
inline constexpr uint32_t kWaitingForKey = 0x90006100;
inline constexpr uint32_t kCancelledOnToken = 0x64050035;
inline constexpr uint32_t kKeyTimedOut = 0x64050036;
inline constexpr uint32_t kNotActivated = 0x66096405;
inline constexpr uint32_t kLoginRequired = 0x64056608;
inline constexpr uint32_t kPasswordNotAscii = 0x64051083;
// Wrong power-on password: 0x64050n26 with n the tries left (0: the token is locked now).
constexpr uint32_t WrongPinStatus(uint32_t triesLeft) {
    return 0x64050026u | (triesLeft & 0xF) << 8;
}
inline constexpr uint32_t kLocked = 0x64050026;
// A first-generation token refuses a backup it could not protect: not bound to an account, no
// power-on password, or locked.
inline constexpr uint32_t kBackupNotBound = 0x66076405;
inline constexpr uint32_t kBackupNoPin = 0x66106405;
inline constexpr uint32_t kBackupLocked = 0x66126405;
inline constexpr uint32_t kBackupKeyNeeded = 0x6405108F;
inline constexpr uint32_t kBackupKeyWrong = 0x64051092;
inline constexpr uint32_t kRestoreNotSupported = 0x64058008;
inline constexpr uint32_t kRestoreItemsFull = 0x640510A0;
inline constexpr uint32_t kRestoreNotesFull = 0x640510A3;
inline constexpr uint32_t kRestoreCategoriesFull = 0x640510A6;
inline constexpr uint32_t kNoWait = 0x6405E010;      // input or response without an operation waiting
inline constexpr uint32_t kBadRequest = 0x6405E011;  // a request the token cannot parse
inline constexpr uint32_t kUnknownCommand = 0x6405E012;
inline constexpr uint32_t kItemDataInvalid = 0x6405E013;  // foreign or tampered encrypted value
inline constexpr uint32_t kBusy = 0x6405E014;             // another operation waits for the key
inline constexpr uint32_t kBadBackup = 0x6405E015;        // a backup blob that is damaged or was changed
inline constexpr uint32_t kBadTokenData = 0x6405E016;  // activation data of another token, damaged or changed
inline constexpr uint32_t kWrongResetCode = 0x6405E017;  // clock-reset data for a code no longer current
inline constexpr uint32_t kBadFirmware = 0x6405E018;  // an image the token refuses: size, format, signature
inline constexpr uint32_t kFirmwareWrongModel = 0x6405E019;  // an image for the other hardware generation

// The book's refusals; each hardware generation has its own numbers.
enum class Refusal {
    kItemExists,
    kItemsFull,
    kCategoriesFull,
    kCategoryExists,
    kItemNotFound,
    kCategoryNotFound,
    kNoteExists,
    kNoteNotFound,
    kNotesFull
};

constexpr uint32_t RefusalStatus(Refusal r, bool secondGeneration) {
    struct Row {
        Refusal refusal;
        uint32_t first;
        uint32_t second;
    };
    constexpr Row kRows[] = {
        {Refusal::kItemExists, 0x64056706, 0x640510A1},
        {Refusal::kItemsFull, 0x64056708, 0x640510A0},
        {Refusal::kCategoriesFull, 0x64056709, 0x64056709},
        {Refusal::kCategoryExists, 0x64056710, 0x64056710},
        {Refusal::kItemNotFound, 0x64056711, 0x640510A6},
        {Refusal::kCategoryNotFound, 0x6405670F, 0x6405670F},
        {Refusal::kNoteExists, 0x64056802, 0x640510A4},
        {Refusal::kNoteNotFound, 0x64056803, 0x640510A5},
        {Refusal::kNotesFull, 0x64056804, 0x640510A3},
    };
    for (const Row& row : kRows)
        if (row.refusal == r) return secondGeneration ? row.second : row.first;
    return kBadRequest;
}
// An empty note list answers "note not found" in both generations.
inline constexpr uint32_t kNoNotes = 0x64056803;

// Status bits of the three status words.
inline constexpr uint32_t kStatus1Ready = 0x4;
inline constexpr uint32_t kStatus1Activated = 0x8;
inline constexpr uint32_t kStatus1UserKey = 0x10;
inline constexpr uint32_t kStatus1ClockSet = 0x800;
inline constexpr uint32_t kStatus2Locked = 0x2;
inline constexpr uint32_t kStatus2PinEntered = 0x80000;
inline constexpr uint32_t kStatus2PinSet = 0x1000000;

// ---- Field limits (characters, without terminator) -------------------------------------------

inline constexpr size_t kMaxTitle = 14;
inline constexpr size_t kMaxCategory = 14;
inline constexpr size_t kMaxText = 128;
inline constexpr size_t kMaxAccount = 32;
inline constexpr size_t kMaxName = 14;
inline constexpr size_t kMaxItemValue = 360;  // bytes of plain text item encryption takes
inline constexpr size_t kMaxPassword = 64;    // bytes of an item or power-on password

// ---- Layouts -------------------------------------------------------------------------------

// One password item, note or category as the enumerations return it.
struct Entry {
    std::u16string title;
    int32_t catalogId = 0;
    std::u16string catalog;
    std::u16string text;
    std::u16string account;
    std::u16string account2;
    int32_t modified = 0;
    int32_t showFlag = 0;
    int32_t protect = 0;
};

struct DeviceInformation {
    std::string serial;
    std::u16string model;
    std::u16string firmware;
    std::u16string name;
    uint32_t noteCapacity = 0, noteCount = 0, bookCapacity = 0, bookCount = 0;
    uint32_t categoryCapacity = 0, categoryCount = 0;
    uint32_t status1 = 0, status2 = 0, status3 = 0;
    uint32_t screenOffSeconds = 0, powerOffSeconds = 0, deviceTime = 0;
    uint32_t pinMinLength = 0, pinMaxLength = 0, pinRetries = 0;
};

struct StatusWords {
    uint32_t status1 = 0, status2 = 0, status3 = 0;
};

// PWITEM_CREATE and PWITEM_UPDATE. The update leaves the category as it is when hasCategory is false.
struct ItemRequest {
    Entry entry;
    bool hasCategory = true;
};
struct NoteRequest {
    std::u16string title;
    std::u16string text;
    int32_t modified = 0;
    int32_t protect = 0;
};
struct RenameCategoryRequest {
    int32_t catalogId = 0;
    std::u16string oldName;
    std::u16string newName;
};
struct RetitleRequest {
    std::u16string oldTitle;
    std::u16string newTitle;
};
// DEV_SET_PARAMS: zero numbers and an absent name leave a parameter as it is.
struct ParamsRequest {
    uint32_t screenOffSeconds = 0, powerOffSeconds = 0, reserved1 = 0, reserved2 = 0, deviceTime = 0;
    std::optional<std::u16string> name;
};
// One page of an enumeration: the total and the entries from the requested index on.
struct EntryPage {
    uint32_t total = 0;
    std::vector<Entry> entries;
};
// The enumeration pages stay well under one frame's answer.
inline constexpr size_t kPageBudget = 1600;

void WriteText(nqx::ByteWriter& w, std::u16string_view text);
bool ReadText(nqx::ByteReader& r, size_t maxUnits, std::u16string* out);

std::vector<uint8_t> EncodeEntry(const Entry& e);
void WriteEntry(nqx::ByteWriter& w, const Entry& e);
bool ReadEntry(nqx::ByteReader& r, Entry* e);

std::vector<uint8_t> EncodeItemRequest(const ItemRequest& req);
bool DecodeItemRequest(std::span<const uint8_t> data, ItemRequest* req);
std::vector<uint8_t> EncodeNoteRequest(const NoteRequest& req);
bool DecodeNoteRequest(std::span<const uint8_t> data, NoteRequest* req);
std::vector<uint8_t> EncodeTitle(std::u16string_view title);
bool DecodeTitle(std::span<const uint8_t> data, std::u16string* title);
std::vector<uint8_t> EncodeRenameCategory(const RenameCategoryRequest& req);
bool DecodeRenameCategory(std::span<const uint8_t> data, RenameCategoryRequest* req);
std::vector<uint8_t> EncodeRetitle(const RetitleRequest& req);
bool DecodeRetitle(std::span<const uint8_t> data, RetitleRequest* req);
std::vector<uint8_t> EncodeParams(const ParamsRequest& req);
bool DecodeParams(std::span<const uint8_t> data, ParamsRequest* req);
std::vector<uint8_t> EncodePage(const EntryPage& page);
bool DecodePage(std::span<const uint8_t> data, EntryPage* page);
std::vector<uint8_t> EncodeInformation(const DeviceInformation& info);
bool DecodeInformation(std::span<const uint8_t> data, DeviceInformation* info);
std::vector<uint8_t> EncodeStatus(const StatusWords& s);
bool DecodeStatus(std::span<const uint8_t> data, StatusWords* s);
// P1/P2 of an enumeration page request: the start index.
inline uint8_t PageP1(uint32_t start) {
    return uint8_t(start >> 8);
}
inline uint8_t PageP2(uint32_t start) {
    return uint8_t(start);
}

}  // namespace nqx::proto
