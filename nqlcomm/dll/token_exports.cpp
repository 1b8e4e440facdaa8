// The token operations: EnumVXDevices, OpenVXDevice, CloseVXDevice, the dev_* calls and item
// encryption. Narrow texts are in the system's ANSI code page; the token keeps UTF-16.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "NQLComm.h"
#include "base/unique_resource.h"
#include "guard.h"
#include "open_tokens.h"
#include "user_key_source.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace nqlcomm {
namespace {

// This is the failure value of OpenVXDevice. The registry's handles start at 0x4E510000 and count
// up, so it never issues this value.
void* const kNoDevice = reinterpret_cast<void*>(intptr_t(-1));

// The public numbers are the ones the token and the session use.
static_assert(TOKEN_STATUS_OK == proto::kOk && TOKEN_STATUS_WAIT_KEY == proto::kWaitingForKey);
// The exports return session statuses unchanged, with no mapping. These checks stop the build if a
// public number ever differs from the session's.
static_assert(TOKEN_STATUS_KEY_CANCELLED == proto::kCancelledOnToken &&
              TOKEN_STATUS_KEY_TIMEOUT == proto::kKeyTimedOut);
static_assert(TOKEN_STATUS_IO_FAILED == kStatusLinkFailed && TOKEN_STATUS_BAD_ANSWER == kStatusBadAnswer);
static_assert(TOKEN_STATUS_BAD_ARGUMENT == kStatusBadArgument &&
              TOKEN_STATUS_BUFFER_TOO_SMALL == kStatusBufferTooSmall);
static_assert(TOKEN_STATUS_NO_WAIT == proto::kNoWait && TOKEN_STATUS_BAD_REQUEST == proto::kBadRequest);
static_assert(TOKEN_STATUS_UNKNOWN_COMMAND == proto::kUnknownCommand && TOKEN_STATUS_BUSY == proto::kBusy);
static_assert(TOKEN_STATUS_ITEM_DATA_INVALID == proto::kItemDataInvalid &&
              TOKEN_STATUS_BAD_BACKUP == proto::kBadBackup);
static_assert(TOKEN_STATUS_BAD_TOKEN_DATA == proto::kBadTokenData &&
              TOKEN_STATUS_WRONG_RESET_CODE == proto::kWrongResetCode);
static_assert(TOKEN_STATUS_BAD_FIRMWARE == proto::kBadFirmware &&
              TOKEN_STATUS_FIRMWARE_WRONG_MODEL == proto::kFirmwareWrongModel);
static_assert(TOKEN_STATUS_NOT_ACTIVATED == proto::kNotActivated &&
              TOKEN_STATUS_LOGIN_REQUIRED == proto::kLoginRequired && TOKEN_STATUS_LOCKED == proto::kLocked);
// The wrong-PIN status carries the remaining tries. WRONG_PIN(3) must equal the session's
// encoding, TRIES must recover 5 from it, and TRIES of any other status gives 0xFFFFFFFF.
static_assert(TOKEN_STATUS_WRONG_PIN(3) == proto::WrongPinStatus(3) &&
              TOKEN_STATUS_WRONG_PIN_TRIES(proto::WrongPinStatus(5)) == 5 &&
              TOKEN_STATUS_WRONG_PIN_TRIES(TOKEN_STATUS_OK) == 0xFFFFFFFFu);
static_assert(TOKEN_STATUS_PASSWORD_NOT_ASCII == proto::kPasswordNotAscii &&
              TOKEN_STATUS_BACKUP_KEY_NEEDED == proto::kBackupKeyNeeded &&
              TOKEN_STATUS_BACKUP_KEY_WRONG == proto::kBackupKeyWrong &&
              TOKEN_STATUS_RESTORE_NOT_SUPPORTED == proto::kRestoreNotSupported);
static_assert(TOKEN_STATUS_BACKUP_NOT_BOUND == proto::kBackupNotBound &&
              TOKEN_STATUS_BACKUP_NO_PIN == proto::kBackupNoPin &&
              TOKEN_STATUS_BACKUP_LOCKED == proto::kBackupLocked);
static_assert(TOKEN_STATUS_RESTORE_ITEMS_FULL == proto::kRestoreItemsFull &&
              TOKEN_STATUS_RESTORE_NOTES_FULL == proto::kRestoreNotesFull &&
              TOKEN_STATUS_RESTORE_CATEGORIES_FULL == proto::kRestoreCategoriesFull &&
              TOKEN_STATUS_NO_NOTES == proto::kNoNotes);
// A refusal has one public number per flag value: false gives the G1 status and true gives the G2
// status. Category refusals use the same number for both.
constexpr bool SameRefusal(proto::Refusal r, uint32_t first, uint32_t second) {
    return proto::RefusalStatus(r, false) == first && proto::RefusalStatus(r, true) == second;
}
static_assert(
    SameRefusal(proto::Refusal::kItemExists, TOKEN_STATUS_ITEM_EXISTS_G1, TOKEN_STATUS_ITEM_EXISTS_G2) &&
    SameRefusal(proto::Refusal::kItemsFull, TOKEN_STATUS_ITEMS_FULL_G1, TOKEN_STATUS_ITEMS_FULL_G2) &&
    SameRefusal(proto::Refusal::kCategoriesFull, TOKEN_STATUS_CATEGORIES_FULL,
                TOKEN_STATUS_CATEGORIES_FULL) &&
    SameRefusal(proto::Refusal::kCategoryExists, TOKEN_STATUS_CATEGORY_EXISTS,
                TOKEN_STATUS_CATEGORY_EXISTS) &&
    SameRefusal(proto::Refusal::kItemNotFound, TOKEN_STATUS_ITEM_NOT_FOUND_G1,
                TOKEN_STATUS_ITEM_NOT_FOUND_G2) &&
    SameRefusal(proto::Refusal::kCategoryNotFound, TOKEN_STATUS_CATEGORY_NOT_FOUND,
                TOKEN_STATUS_CATEGORY_NOT_FOUND) &&
    SameRefusal(proto::Refusal::kNoteExists, TOKEN_STATUS_NOTE_EXISTS_G1, TOKEN_STATUS_NOTE_EXISTS_G2) &&
    SameRefusal(proto::Refusal::kNoteNotFound, TOKEN_STATUS_NOTE_NOT_FOUND_G1,
                TOKEN_STATUS_NOTE_NOT_FOUND_G2) &&
    SameRefusal(proto::Refusal::kNotesFull, TOKEN_STATUS_NOTES_FULL_G1, TOKEN_STATUS_NOTES_FULL_G2));
// The device status bits are passed to the caller as the token reports them, so their masks must
// match.
static_assert(DEVICE_STATUS1_READY == proto::kStatus1Ready &&
              DEVICE_STATUS1_ACTIVATED == proto::kStatus1Activated &&
              DEVICE_STATUS1_USER_KEY == proto::kStatus1UserKey &&
              DEVICE_STATUS1_CLOCK_SET == proto::kStatus1ClockSet &&
              DEVICE_STATUS2_LOCKED == proto::kStatus2Locked &&
              DEVICE_STATUS2_PIN_ENTERED == proto::kStatus2PinEntered &&
              DEVICE_STATUS2_PIN_SET == proto::kStatus2PinSet);

// ANSI text to UTF-16; nullopt for text the code page cannot convert or longer than maxUnits.
std::optional<std::u16string> AnsiText(const char* text, size_t maxUnits) {
    // A null text gives no value, while an empty text succeeds as an empty string.
    if (!text) return std::nullopt;
    const size_t n = std::strlen(text);
    if (n == 0) return std::u16string();
    // A byte bound checked before converting: with a maxUnits of 32, a 129-byte text is refused
    // without conversion work.
    if (n > 4 * maxUnits) return std::nullopt;
    const std::optional<std::wstring> wide = nqx::text::CodePageToWideStrict({text, n}, CP_ACP);
    // Text that fails strict conversion, converts to nothing, or exceeds maxUnits is refused. For
    // example, 100 bytes that become 40 units are refused when maxUnits is 32.
    if (!wide || wide->empty() || wide->size() > maxUnits) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(wide->data()), wide->size());
}

template <size_t N>
void CopyWide(wchar_t (&dst)[N], std::u16string_view src) {
    // Copies at most N-1 units and always terminates. A 100-unit source into a 64-unit field keeps
    // 63 units. This relies on wchar_t and char16_t both being two bytes, as on Windows.
    const size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n * sizeof(wchar_t));
    dst[n] = L'\0';
}

// Runs an operation on an open token; an unknown handle is refused.
template <typename F>
TOKEN_STATUS WithToken(void* handle, F&& op) noexcept {
    // The shared_ptr is held for the whole operation, so a close on another thread cannot destroy
    // the session mid-call. An unknown handle gives BAD_HANDLE before op runs, and any throw gives
    // NO_MEMORY.
    return Guarded<TOKEN_STATUS>(TOKEN_STATUS_NO_MEMORY, [&]() -> TOKEN_STATUS {
        const std::shared_ptr<OpenToken> token = FindToken(handle);
        if (!token) return TOKEN_STATUS_BAD_HANDLE;
        return op(token->session);
    });
}

void FillRecord(const proto::Entry& e, tagSECURITYBOOK_ITEM* r) {
    // The record is cleared first, so fields left unset here are zero and every text is terminated
    // even after truncation.
    std::memset(r, 0, sizeof *r);
    CopyWide(r->szTitle, e.title);
    r->nCatalogId = e.catalogId;
    CopyWide(r->szCatalog, e.catalog);
    CopyWide(r->szText, e.text);
    CopyWide(r->szAccount2, e.account2);
    r->tModified = e.modified;
    r->nShowFlag = e.showFlag;
    r->nProtect = e.protect;
    CopyWide(r->szAccount, e.account);
}

// A block of records the caller releases with FreeDLLMemory; null for none.
TOKEN_STATUS HandOutRecords(const std::vector<proto::Entry>& entries, tagSECURITYBOOK_ITEM** out,
                            uint32_t* count) {
    // An empty result is a success with a null block and a count of 0, so the caller has nothing
    // to free.
    if (entries.empty()) {
        *out = nullptr;
        *count = 0;
        return TOKEN_STATUS_OK;
    }
    // This keeps count times record size from overflowing size_t and keeps the count within the
    // uint32_t output.
    if (entries.size() > SIZE_MAX / sizeof(tagSECURITYBOOK_ITEM) || entries.size() > UINT32_MAX) {
        return TOKEN_STATUS_NO_MEMORY;
    }
    auto* block =
        static_cast<tagSECURITYBOOK_ITEM*>(std::malloc(entries.size() * sizeof(tagSECURITYBOOK_ITEM)));
    if (!block) return TOKEN_STATUS_NO_MEMORY;
    for (size_t i = 0; i < entries.size(); ++i) FillRecord(entries[i], &block[i]);
    *out = block;
    *count = uint32_t(entries.size());
    return TOKEN_STATUS_OK;
}

TOKEN_STATUS Enumerate(void* handle, tagSECURITYBOOK_ITEM** items, uint32_t* count, bool notes) {
    // The outputs are checked before the handle is looked up. A session failure leaves both
    // outputs untouched.
    if (!items || !count) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(handle, [&](TokenSession& s) {
        std::vector<proto::Entry> entries;
        const uint32_t status = notes ? s.EnumNotes(&entries) : s.EnumItems(&entries);
        if (status != proto::kOk) return status;
        return HandOutRecords(entries, items, count);
    });
}

struct ItemTexts {
    std::u16string title, text, account, account2;
    // An empty optional means no category was given, which differs from an empty category name.
    std::optional<std::u16string> catalog;
};

// The texts of an item call; false when one is missing or too long.
bool ReadItemTexts(const char* title, const char* text, const char* account, const char* account2,
                   const char* catalog, bool catalogRequired, ItemTexts* out) {
    auto t = AnsiText(title, proto::kMaxTitle);
    auto x = AnsiText(text ? text : "", proto::kMaxText);
    auto a = AnsiText(account ? account : "", proto::kMaxAccount);
    auto a2 = AnsiText(account2 ? account2 : "", proto::kMaxAccount);
    // The title is required and must be non-empty. Null text and accounts count as empty strings,
    // but a text that is too long or cannot be converted refuses the whole call.
    if (!t || t->empty() || !x || !a || !a2) return false;
    // A given category is converted and may be empty. An absent one is refused only when the
    // caller requires it, which adding does and updating does not.
    if (catalog) {
        out->catalog = AnsiText(catalog, proto::kMaxCategory);
        if (!out->catalog) return false;
    } else if (catalogRequired) {
        return false;
    }
    out->title = *t;
    out->text = *x;
    out->account = *a;
    out->account2 = *a2;
    return true;
}

proto::Entry ItemEntry(const ItemTexts& t, int32_t catalogId, int32_t modified) {
    proto::Entry e;
    e.title = t.title;
    e.text = t.text;
    e.account = t.account;
    e.account2 = t.account2;
    e.catalogId = catalogId;
    // Without a given category, the entry keeps its default category text.
    if (t.catalog) e.catalog = *t.catalog;
    e.modified = modified;
    return e;
}

// op is a member pointer to a session call that takes a single title, used by the delete and show
// calls. The title must be non-empty.
TOKEN_STATUS TitleCall(void* handle, const char* title, uint32_t (TokenSession::*op)(const std::u16string&)) {
    const auto t = AnsiText(title, proto::kMaxTitle);
    if (!t || t->empty()) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(handle, [&](TokenSession& s) { return (s.*op)(*t); });
}

}  // namespace
}  // namespace nqlcomm

using namespace nqlcomm;

NQLCOMM_API int EnumVXDevices(tagVXDEVICE_LIST* list, uint32_t* count) {
    if (!list || !count) return -1;
    return Guarded(-1, [&] {
        // The list is cleared first, so slots past the listed paths stay empty.
        std::memset(list, 0, sizeof *list);
        const std::vector<std::string> paths = EnumerateTokenPaths();
        size_t listed = 0;
        for (const std::string& path : paths) {
            if (listed == VXDEVICE_LIST_MAX) break;
            const std::wstring wide = nqx::text::Utf8ToWideStrict(path).value_or(L"");
            // Paths that are not valid UTF-8 or that leave no room for a terminator are skipped,
            // and the next path takes their slot.
            if (wide.empty() || wide.size() >= std::size(list->devices[0].szDevicePath)) continue;
            std::wmemcpy(list->devices[listed++].szDevicePath, wide.c_str(), wide.size() + 1);
        }
        *count = uint32_t(paths.size());
        return 0;
    });
}

// The client passes the binding token the cloud issued for this token on every reopen after a
// binding. Opening does not use it: the token is reached through its secure channel and checks
// only the power-on password, so the binding token is accepted and not read.
NQLCOMM_API void* OpenVXDevice(const wchar_t* path, uint32_t /*flags*/, const unsigned char* /*bindToken*/,
                               uint32_t /*bindTokenLength*/, const char* pin, const void* /*reserved*/,
                               uint32_t /*reserved2*/, unsigned char* /*result*/, uint32_t* resultLength) {
    // An empty path is refused before resultLength is touched; a null resultLength is allowed.
    if (!path || !*path) return kNoDevice;
    if (resultLength) *resultLength = 0;
    return Guarded(kNoDevice, [&]() -> void* {
        const std::string narrow = nqx::text::WideToUtf8(path);
        // The PIN is copied into a local buffer so the copy can be wiped after opening. An empty
        // or null PIN opens the token without logging in.
        std::string pinBytes = pin ? pin : "";
        void* handle =
            OpenTokenHandle(narrow, {reinterpret_cast<const uint8_t*>(pinBytes.data()), pinBytes.size()});
        // The copy is wiped whether or not the open succeeded; the caller's own PIN buffer is not
        // touched.
        SecureZeroMemory(pinBytes.data(), pinBytes.size());
        return handle ? handle : kNoDevice;
    });
}

NQLCOMM_API int CloseVXDevice(void* device) {
    // A handle that is unknown or already closed answers -1.
    return Guarded(-1, [&] { return CloseTokenHandle(device) ? 0 : -1; });
}

NQLCOMM_API void EnableAPDULog(int enable) {
    nqx::link::TokenLink::SetLogEnabled(enable != 0);
}

NQLCOMM_API TOKEN_STATUS dev_getDeviceID(void* device, char* serial, uint32_t size) {
    if (!serial || size == 0) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) -> uint32_t {
        std::string id;
        const uint32_t status = s.ReadSerial(&id);
        if (status != proto::kOk) return status;
        // The size includes the terminator, so a 16-character serial needs at least 17 bytes.
        if (id.size() + 1 > size) return TOKEN_STATUS_BUFFER_TOO_SMALL;
        std::memcpy(serial, id.c_str(), id.size() + 1);
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS dev_getDeviceInformation(void* device, tagDEVICEINFO* info) {
    return WithToken(device, [&](TokenSession& s) -> uint32_t {
        // A null record asks only about activation: the answer is OK when the activated bit is
        // set, and NOT_ACTIVATED otherwise.
        if (!info) {
            // Without a record the call asks whether the token is activated.
            proto::StatusWords words;
            const uint32_t status = s.ReadStatus(&words);
            if (status != proto::kOk) return status;
            return words.status1 & proto::kStatus1Activated ? status : proto::kNotActivated;
        }
        proto::DeviceInformation in;
        const uint32_t status = s.ReadInformation(&in);
        if (status != proto::kOk) return status;
        // The caller's record is copied and written back only on success, so a failed read leaves
        // it as it was.
        tagDEVICEINFO out = *info;  // the caller's own flag bits and serial stay
        out.dwFlags |= DEVICEINFO_INFO_VALID;
        // Each byte of the narrow serial becomes one UTF-16 unit.
        CopyWide(out.szSerial, std::u16string(in.serial.begin(), in.serial.end()));
        CopyWide(out.szModel, in.model);
        CopyWide(out.szFirmware, in.firmware);
        CopyWide(out.szName, in.name);
        out.nNoteCapacity = in.noteCapacity;
        out.nNoteCount = in.noteCount;
        out.nBookCapacity = in.bookCapacity;
        out.nBookCount = in.bookCount;
        out.nCatalogCapacity = in.categoryCapacity;
        out.nCatalogCount = in.categoryCount;
        out.dwStatus1 = in.status1;
        out.dwStatus2 = in.status2;
        out.dwStatus3 = in.status3;
        out.nScreenOffSeconds = in.screenOffSeconds;
        out.nPowerOffSeconds = in.powerOffSeconds;
        // The caller shows the local time of (now - this value): how far the token's own clock
        // is behind the PC's, in seconds.
        out.nDeviceTime = uint32_t(std::time(nullptr)) - in.deviceTime;
        out.nPinMinLength = in.pinMinLength;
        out.nPinMaxLength = in.pinMaxLength;
        out.nPinRetries = in.pinRetries;
        *info = out;
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS dev_getDeviceStatus(void* device, uint32_t* status1, uint32_t* status2,
                                             uint32_t* status3) {
    return WithToken(device, [&](TokenSession& s) -> uint32_t {
        proto::StatusWords words;
        const uint32_t status = s.ReadStatus(&words);
        if (status != proto::kOk) return status;
        // Each status output is optional; null ones are skipped.
        if (status1) *status1 = words.status1;
        if (status2) *status2 = words.status2;
        if (status3) *status3 = words.status3;
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS dev_setDeviceParamater(void* device, uint32_t screenOffSeconds,
                                                uint32_t powerOffSeconds, uint32_t reserved1,
                                                uint32_t reserved2, uint32_t deviceTime, const char* name) {
    proto::ParamsRequest params{screenOffSeconds, powerOffSeconds, reserved1,
                                reserved2,        deviceTime,      std::nullopt};
    // Without a name the request carries none. A given name must convert and be non-empty.
    if (name) {
        const auto wide = AnsiText(name, proto::kMaxName);
        if (!wide || wide->empty()) return TOKEN_STATUS_BAD_ARGUMENT;
        params.name = *wide;
    }
    return WithToken(device, [&](TokenSession& s) { return s.SetParams(params); });
}

NQLCOMM_API TOKEN_STATUS dev_getResponse(void* device, void* /*out*/, uint32_t /*a*/, uint32_t /*b*/,
                                         uint32_t /*c*/) {
    // The output arguments are not used; only the session's status is returned.
    return WithToken(device, [&](TokenSession& s) { return s.Response(); });
}

NQLCOMM_API TOKEN_STATUS dev_sendInput(void* device, const void* data, uint32_t length) {
    // Input must be between 1 and 256 bytes.
    if (!data || length == 0 || length > 256) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) {
        return s.SendInput({static_cast<const uint8_t*>(data), length});
    });
}

NQLCOMM_API TOKEN_STATUS dev_exitExclusiveMode(void* device) {
    return WithToken(device, [&](TokenSession& s) { return s.ExitExclusive(); });
}

NQLCOMM_API TOKEN_STATUS dev_verify_modifyPIN_EM(void* device, int32_t mode) {
    // Mode 1 starts entry of the current PIN and mode 0 entry of a new PIN; any other mode is
    // refused before the token is touched.
    if (mode != 0 && mode != 1) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(
        device, [&](TokenSession& s) { return s.StartPin(mode == 1 ? proto::kPinCurrent : proto::kPinNew); });
}

NQLCOMM_API TOKEN_STATUS dev_enumSecurityBook(void* device, tagSECURITYBOOK_ITEM** items, uint32_t* count) {
    return Enumerate(device, items, count, false);
}

NQLCOMM_API TOKEN_STATUS dev_enumSecurityNote(void* device, tagSECURITYBOOK_ITEM** items, uint32_t* count) {
    return Enumerate(device, items, count, true);
}

NQLCOMM_API TOKEN_STATUS dev_addSecurityBook(void* device, const char* title, const char* text,
                                             const char* account, const char* account2, int32_t catalogId,
                                             const char* catalog, int32_t modified) {
    ItemTexts t;
    // Adding requires a category name, so a null catalog is refused.
    if (!ReadItemTexts(title, text, account, account2, catalog, true, &t)) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) { return s.AddItem(ItemEntry(t, catalogId, modified)); });
}

NQLCOMM_API TOKEN_STATUS dev_updateSecurityBook(void* device, const char* title, const char* text,
                                                const char* account, const char* account2, int32_t catalogId,
                                                const char* catalog, int32_t takesPassword,
                                                int32_t /*reserved*/) {
    ItemTexts t;
    if (!ReadItemTexts(title, text, account, account2, catalog, false, &t)) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) {
        // The session is told whether a category was given, so a null catalog leaves the stored
        // category alone. The modified time passed is 0.
        return s.UpdateItem(ItemEntry(t, catalogId, 0), t.catalog.has_value(), takesPassword != 0);
    });
}

NQLCOMM_API TOKEN_STATUS dev_deleteSecurityBook(void* device, const char* title) {
    return TitleCall(device, title, &TokenSession::DeleteItem);
}

NQLCOMM_API TOKEN_STATUS dev_showSecurityBook(void* device, const char* title) {
    return TitleCall(device, title, &TokenSession::ShowItem);
}

NQLCOMM_API TOKEN_STATUS dev_updateSecurityBookItemTitle(void* device, const char* oldTitle,
                                                         const char* newTitle) {
    const auto from = AnsiText(oldTitle, proto::kMaxTitle);
    const auto to = AnsiText(newTitle, proto::kMaxTitle);
    // Both titles must convert and be non-empty.
    if (!from || !to || from->empty() || to->empty()) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) { return s.RetitleItem(*from, *to); });
}

NQLCOMM_API TOKEN_STATUS dev_updateCatalog(void* device, int32_t catalogId, const char* oldName,
                                           const char* newName, const char* /*firmware*/) {
    // A null old name counts as empty, but the new name must be given and non-empty.
    const auto from = AnsiText(oldName ? oldName : "", proto::kMaxCategory);
    const auto to = AnsiText(newName, proto::kMaxCategory);
    if (!from || !to || to->empty()) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) { return s.RenameCategory(catalogId, *from, *to); });
}

NQLCOMM_API TOKEN_STATUS dev_addSecurityNote(void* device, const char* title, const char* text,
                                             int32_t modified, int32_t tokenOnly) {
    const auto t = AnsiText(title, proto::kMaxTitle);
    const auto x = AnsiText(text ? text : "", proto::kMaxText);
    if (!t || t->empty() || !x) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) {
        // Any non-zero tokenOnly is sent as 1.
        return s.AddNote({*t, *x, modified, tokenOnly ? 1 : 0});
    });
}

NQLCOMM_API TOKEN_STATUS dev_updateSecurityNote(void* device, const char* title, const char* text,
                                                int32_t modified) {
    const auto t = AnsiText(title, proto::kMaxTitle);
    const auto x = AnsiText(text ? text : "", proto::kMaxText);
    if (!t || t->empty() || !x) return TOKEN_STATUS_BAD_ARGUMENT;
    // An update always sends the flag as 0.
    return WithToken(device, [&](TokenSession& s) { return s.UpdateNote({*t, *x, modified, 0}); });
}

NQLCOMM_API TOKEN_STATUS dev_deleteSecurityNote(void* device, const char* title) {
    return TitleCall(device, title, &TokenSession::DeleteNote);
}

NQLCOMM_API TOKEN_STATUS dev_showSecurityNote(void* device, const char* title) {
    return TitleCall(device, title, &TokenSession::ShowNote);
}

NQLCOMM_API TOKEN_STATUS encrypt_ITEM_MEK(void* device, const char* input, uint32_t inputLength, char* output,
                                          uint32_t* outputLength, int32_t, int32_t, int32_t, int32_t) {
    // Input may be null only when its length is 0.
    if ((!input && inputLength) || !output || !outputLength) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) -> uint32_t {
        std::string text;
        const uint32_t status = s.EncryptItem({reinterpret_cast<const uint8_t*>(input), inputLength}, &text);
        if (status != proto::kOk) return status;
        // *outputLength is the capacity in bytes, including the terminator, on entry, and the text
        // length without the terminator on success. For example, a capacity of 10 fits 9
        // characters and reports 9.
        if (text.size() + 1 > *outputLength) return TOKEN_STATUS_BUFFER_TOO_SMALL;
        std::memcpy(output, text.c_str(), text.size() + 1);
        *outputLength = uint32_t(text.size());
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS decrypt_ITEM_MEK(void* device, const char* input, uint32_t inputLength, char* output,
                                          uint32_t* outputLength, int32_t, int32_t, int32_t, int32_t) {
    if ((!input && inputLength) || !output || !outputLength) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) -> uint32_t {
        std::vector<uint8_t> plain;
        // A null input with length 0 becomes an empty view.
        const uint32_t status = s.DecryptItem(std::string_view(input ? input : "", inputLength), &plain);
        // The plaintext is wiped on every return path, including the buffer-too-small one.
        nqx::ScopeExit wipe([&] { SecureZeroMemory(plain.data(), plain.size()); });
        if (status != proto::kOk) return status;
        // One byte beyond the plaintext is needed for the terminator written after it.
        if (plain.size() + 1 > *outputLength) return TOKEN_STATUS_BUFFER_TOO_SMALL;
        std::memcpy(output, plain.data(), plain.size());
        output[plain.size()] = '\0';
        *outputLength = uint32_t(plain.size());
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS dev_Backup(void* device, unsigned char** data, uint32_t* length,
                                    const wchar_t* /*model*/, const wchar_t* /*firmware*/, void* reply,
                                    uint32_t message) {
    if (!data || !length) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) -> uint32_t {
        std::vector<uint8_t> blob;
        // A message is posted with both parameters 0 each time the session reports progress, and
        // only when a window was given.
        const uint32_t status = s.Backup(&blob, [&] {
            if (reply) ::PostMessageW(static_cast<HWND>(reply), message, 0, 0);
        });
        if (status != proto::kOk) return status;
        // The caller frees the copy with FreeDLLMemory; the outputs are set only on success.
        auto* out = static_cast<unsigned char*>(std::malloc(blob.size()));
        if (!out) return TOKEN_STATUS_NO_MEMORY;
        std::memcpy(out, blob.data(), blob.size());
        *data = out;
        *length = uint32_t(blob.size());
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS dev_Restore(void* device, const unsigned char* data, uint32_t length,
                                     const wchar_t* /*firmware*/, void* reply, uint32_t message) {
    // The backup data must be non-empty.
    if (!data || length == 0) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) {
        return s.Restore({data, length}, [&] {
            if (reply) ::PostMessageW(static_cast<HWND>(reply), message, 0, 0);
        });
    });
}

NQLCOMM_API TOKEN_STATUS dev_backupKey(void* device, int32_t mode, int32_t /*reserved*/) {
    // Only the show and enter modes are accepted.
    if (mode != proto::kBackupKeyShow && mode != proto::kBackupKeyEnter) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) { return s.BackupKey(uint8_t(mode)); });
}

NQLCOMM_API TOKEN_STATUS dev_Activate(void* device, const void* data, uint32_t length) {
    // The data must hold between 1 and kMaxTokenData bytes.
    if (!data || length == 0 || length > proto::kMaxTokenData) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) {
        return s.WriteTokenData({static_cast<const uint8_t*>(data), length});
    });
}

NQLCOMM_API TOKEN_STATUS DeviceWriteUserkey(void* device) {
    return WithToken(device, [&](TokenSession& s) {
        std::string serial;
        // The key is fetched for the serial the token reports, so a failed serial read stops
        // before anything is fetched.
        if (const uint32_t status = s.ReadSerial(&serial); status != proto::kOk) return status;
        std::vector<uint8_t> data;
        uint32_t status = FetchUserKey(serial, &data);
        if (status == 0) {
            // A fetch answering 0 still fails with kStatusBadAnswer when the key is empty or
            // larger than kMaxTokenData. A non-zero fetch status is returned as it is.
            status = data.empty() || data.size() > proto::kMaxTokenData ? kStatusBadAnswer
                                                                        : s.WriteTokenData(data);
        }
        std::fill(data.begin(), data.end(), uint8_t(0));  // the user key
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS dev_GetResetCode(void* device, char* code, uint32_t size) {
    if (!code) return TOKEN_STATUS_BAD_ARGUMENT;
    // Room for kResetCodeDigits plus the terminator is checked before the token is used.
    if (size < proto::kResetCodeDigits + 1) return TOKEN_STATUS_BUFFER_TOO_SMALL;
    return WithToken(device, [&](TokenSession& s) {
        std::string digits;
        const uint32_t status = s.ResetCode(&digits);
        if (status != proto::kOk) return status;
        std::memcpy(code, digits.c_str(), digits.size() + 1);
        return status;
    });
}

NQLCOMM_API TOKEN_STATUS dev_upgradeFirmware(void* device, const unsigned char* image, uint32_t size,
                                             void* reply, uint32_t message) {
    if (!image || size == 0) return TOKEN_STATUS_BAD_ARGUMENT;
    return WithToken(device, [&](TokenSession& s) {
        // Each progress report is posted with the total in wParam and the amount done in lParam,
        // and only when a window was given.
        return s.UpgradeFirmware({image, size}, [&](uint32_t total, uint32_t done) {
            if (reply) ::PostMessageW(static_cast<HWND>(reply), message, WPARAM(total), LPARAM(done));
        });
    });
}
