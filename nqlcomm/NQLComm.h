// NQLComm: the token and cloud library that the client and Prefstore import.
//
// Every function returns a status and never throws. Token operations return TOKEN_STATUS:
// TOKEN_STATUS_OK, TOKEN_STATUS_WAIT_KEY while the token waits for the user's key press (poll
// dev_getResponse until it answers something else), or an error 0x6405xxxx. Buffers the library
// hands out are released with FreeDLLMemory.
#pragma once

#include <cstddef>
#include <cstdint>

// The build target a caller links sets the form (nqlcomm/CMakeLists.txt): NQLComm (the import
// library) declares the calls imported; nqlcomm_calls and the types alone leave them plain, which
// NQLComm.dll's import library and its exports linked statically both resolve.
#if defined(_WIN32) && defined(NQLCOMM_BUILDING_DLL)
#define NQLCOMM_API extern "C" __declspec(dllexport)
#elif defined(_WIN32) && defined(NQLCOMM_IMPORTED)
#define NQLCOMM_API extern "C" __declspec(dllimport)
#else
#define NQLCOMM_API extern "C"
#endif

typedef uint32_t TOKEN_STATUS;

// Statuses every caller relies on; the token's own answers follow below.
#define TOKEN_STATUS_OK 0x90009000u
#define TOKEN_STATUS_WAIT_KEY 0x90006100u
#define TOKEN_STATUS_KEY_CANCELLED 0x64050035u
#define TOKEN_STATUS_KEY_TIMEOUT 0x64050036u
// The library's own failures.
#define TOKEN_STATUS_BAD_ARGUMENT 0x6405E001u
#define TOKEN_STATUS_BAD_HANDLE 0x6405E002u
#define TOKEN_STATUS_BUFFER_TOO_SMALL 0x6405E003u
#define TOKEN_STATUS_NO_MEMORY 0x6405E004u
#define TOKEN_STATUS_IO_FAILED 0x6405E005u   // the token was unplugged or the link failed
#define TOKEN_STATUS_BAD_ANSWER 0x6405E006u  // the token's answer could not be read
// The token's own refusals besides those of the calling windows.
#define TOKEN_STATUS_NO_WAIT 0x6405E010u      // input or response without an operation waiting
#define TOKEN_STATUS_BAD_REQUEST 0x6405E011u  // a request the token refuses as malformed
#define TOKEN_STATUS_UNKNOWN_COMMAND 0x6405E012u
#define TOKEN_STATUS_ITEM_DATA_INVALID 0x6405E013u  // encrypted text of another token, or changed
#define TOKEN_STATUS_BUSY 0x6405E014u               // another operation waits for the key press
#define TOKEN_STATUS_BAD_BACKUP 0x6405E015u         // a damaged or changed backup
#define TOKEN_STATUS_BAD_TOKEN_DATA 0x6405E016u     // activation data of another token, damaged or changed
#define TOKEN_STATUS_WRONG_RESET_CODE 0x6405E017u   // clock-reset data for a code the token no longer shows
#define TOKEN_STATUS_BAD_FIRMWARE 0x6405E018u  // a firmware image the token refuses (size, format, signature)
#define TOKEN_STATUS_FIRMWARE_WRONG_MODEL 0x6405E019u  // an image for the other hardware generation

// The token's state.
#define TOKEN_STATUS_NOT_ACTIVATED 0x66096405u
#define TOKEN_STATUS_LOGIN_REQUIRED 0x64056608u  // the power-on password was not entered yet
// A wrong power-on password: 0x64050n26 with n the tries left; TOKEN_STATUS_LOCKED (n = 0) also
// answers every use of a locked token.
#define TOKEN_STATUS_LOCKED 0x64050026u
#define TOKEN_STATUS_WRONG_PIN(triesLeft) (0x64050026u | (((uint32_t)(triesLeft)&0xFu) << 8))
#define TOKEN_STATUS_WRONG_PIN_TRIES(status) \
    ((((status)&0xFFFFF0FFu) == 0x64050026u) ? (((status) >> 8) & 0xFu) : 0xFFFFFFFFu)
#define TOKEN_STATUS_PASSWORD_NOT_ASCII 0x64051083u  // a typed password with characters the keys lack

// Backups. A first-generation token refuses one it could not protect.
#define TOKEN_STATUS_BACKUP_NOT_BOUND 0x66076405u
#define TOKEN_STATUS_BACKUP_NO_PIN 0x66106405u
#define TOKEN_STATUS_BACKUP_LOCKED 0x66126405u
#define TOKEN_STATUS_RESTORE_KEYS_FULL 0x6405108Eu
#define TOKEN_STATUS_BACKUP_KEY_NEEDED 0x6405108Fu  // enter the backup key (dev_backupKey mode 2) first
#define TOKEN_STATUS_BACKUP_KEY_WRONG 0x64051092u
#define TOKEN_STATUS_RESTORE_NOT_SUPPORTED 0x64058008u

// The password book's refusals; each hardware generation has its own numbers (_G1, _G2).
#define TOKEN_STATUS_ITEM_EXISTS_G1 0x64056706u
#define TOKEN_STATUS_ITEM_EXISTS_G2 0x640510A1u
#define TOKEN_STATUS_ITEMS_FULL_G1 0x64056708u
#define TOKEN_STATUS_ITEMS_FULL_G2 0x640510A0u
#define TOKEN_STATUS_CATEGORIES_FULL 0x64056709u  // both generations
#define TOKEN_STATUS_CATEGORY_EXISTS 0x64056710u  // both generations
#define TOKEN_STATUS_ITEM_NOT_FOUND_G1 0x64056711u
#define TOKEN_STATUS_ITEM_NOT_FOUND_G2 0x640510A6u
#define TOKEN_STATUS_CATEGORY_NOT_FOUND 0x6405670Fu  // both generations
#define TOKEN_STATUS_NOTE_EXISTS_G1 0x64056802u
#define TOKEN_STATUS_NOTE_EXISTS_G2 0x640510A4u
#define TOKEN_STATUS_NOTE_NOT_FOUND_G1 0x64056803u  // also: no notes at all, both generations
#define TOKEN_STATUS_NOTE_NOT_FOUND_G2 0x640510A5u
#define TOKEN_STATUS_NOTES_FULL_G1 0x64056804u
#define TOKEN_STATUS_NOTES_FULL_G2 0x640510A3u
#define TOKEN_STATUS_NO_NOTES 0x64056803u
// A restore that does not fit: items, notes, categories.
#define TOKEN_STATUS_RESTORE_ITEMS_FULL 0x640510A0u
#define TOKEN_STATUS_RESTORE_NOTES_FULL 0x640510A3u
#define TOKEN_STATUS_RESTORE_CATEGORIES_FULL 0x640510A6u

// Status word bits (dev_getDeviceStatus, tagDEVICEINFO).
#define DEVICE_STATUS1_READY 0x4u
#define DEVICE_STATUS1_ACTIVATED 0x8u
#define DEVICE_STATUS1_USER_KEY 0x10u    // bound: the user key of a cloud binding is present
#define DEVICE_STATUS1_CLOCK_SET 0x800u  // clear: the token lost its clock (reset code flow)
#define DEVICE_STATUS2_LOCKED 0x2u
#define DEVICE_STATUS2_PIN_ENTERED 0x80000u
#define DEVICE_STATUS2_PIN_SET 0x1000000u

#pragma pack(push, 4)

// The client settings, filled by InitClientSetting from "res\setting.json". The client owns the
// storage and reads fields at fixed offsets, so the layout is an interface format.
struct tagCLIENTSETTING {
    wchar_t layeredSkinImage[260];  // main window's per-pixel alpha skin, relative to the client
    wchar_t backgroundImage[260];   // main window's background pictures
    int32_t pageOriginX;            // pages and controls of the main window are placed from here
    int32_t pageOriginY;
    wchar_t cloudIndicatorImage[262];  // title-bar cloud connection button, used as given
    wchar_t tabImages[5][262];         // home, data management, firmware, backup, quick login
    uint8_t reserved1[1036];
    char cloudServer[268];  // address handed to HTTP_Set_Server
    int32_t titleFontSize;  // points
    uint32_t titleTextColor;
    int32_t listFontSize;
    uint32_t textColor;
    uint32_t backgroundColor;  // static texts and edit boxes
    uint32_t extraColor;
    int32_t dialogTitleFontSize;
    uint32_t dialogTitleColor;
    int32_t secondaryFontSize;
    uint32_t secondaryColor;
    int32_t bodyFontSize;
    uint32_t bodyColor;
    uint8_t reserved2[24];
    int32_t listItemFontSize;  // skinned list control
    uint32_t listTextColor;
    uint8_t reserved3[8];
    uint32_t listSelectedBackColor;
    uint32_t listHotTextColor;
    int32_t apduLog;  // handed to EnableAPDULog
};

#pragma pack(pop)

static_assert(sizeof(tagCLIENTSETTING) == 5596);
static_assert(offsetof(tagCLIENTSETTING, backgroundImage) == 520);
static_assert(offsetof(tagCLIENTSETTING, pageOriginX) == 1040);
static_assert(offsetof(tagCLIENTSETTING, pageOriginY) == 1044);
static_assert(offsetof(tagCLIENTSETTING, cloudIndicatorImage) == 1048);
static_assert(offsetof(tagCLIENTSETTING, tabImages) == 1572);
static_assert(offsetof(tagCLIENTSETTING, tabImages[4]) == 3668);
static_assert(offsetof(tagCLIENTSETTING, cloudServer) == 5228);
static_assert(offsetof(tagCLIENTSETTING, titleFontSize) == 5496);
static_assert(offsetof(tagCLIENTSETTING, titleTextColor) == 5500);
static_assert(offsetof(tagCLIENTSETTING, listFontSize) == 5504);
static_assert(offsetof(tagCLIENTSETTING, backgroundColor) == 5512);
static_assert(offsetof(tagCLIENTSETTING, extraColor) == 5516);
static_assert(offsetof(tagCLIENTSETTING, dialogTitleFontSize) == 5520);
static_assert(offsetof(tagCLIENTSETTING, secondaryFontSize) == 5528);
static_assert(offsetof(tagCLIENTSETTING, bodyFontSize) == 5536);
static_assert(offsetof(tagCLIENTSETTING, bodyColor) == 5540);
static_assert(offsetof(tagCLIENTSETTING, listItemFontSize) == 5568);
static_assert(offsetof(tagCLIENTSETTING, listTextColor) == 5572);
static_assert(offsetof(tagCLIENTSETTING, listSelectedBackColor) == 5584);
static_assert(offsetof(tagCLIENTSETTING, listHotTextColor) == 5588);
static_assert(offsetof(tagCLIENTSETTING, apduLog) == 5592);

#pragma pack(push, 1)

// Information about an open token, filled by dev_getDeviceInformation. Texts are UTF-16 and
// NUL-terminated within their field; the layout is an interface format.
struct tagDEVICEINFO {
    uint32_t dwFlags;        // DEVICEINFO_SERIAL_VALID, DEVICEINFO_INFO_VALID
    wchar_t szSerial[17];    // 16 characters
    wchar_t szModel[17];     // a model beginning with 'Q' is the second hardware generation
    wchar_t szFirmware[33];  // "major.minor.build", compared with CompareARMVersionW
    uint32_t nNoteCapacity;
    uint32_t nNoteCount;
    uint32_t nBookCapacity;
    uint32_t nBookCount;
    uint32_t nCatalogCapacity;
    uint32_t nCatalogCount;
    uint32_t dwStatus1;  // the status words of dev_getDeviceStatus at the time of reading
    uint32_t dwStatus2;
    uint32_t dwStatus3;
    uint8_t reserved1[46];
    uint32_t nScreenOffSeconds;
    uint32_t nPowerOffSeconds;
    uint32_t reserved2;
    uint32_t nDeviceTime;  // how far the token's own clock is behind the PC's, in seconds
    wchar_t szName[15];
    uint32_t nPinMinLength;  // power-on password length limits
    uint32_t nPinMaxLength;
    uint32_t nPinRetries;  // wrong power-on passwords still allowed
    uint8_t reserved3[8];
};

#define DEVICEINFO_SERIAL_VALID 0x1u
#define DEVICEINFO_INFO_VALID 0x2u

// One password item, secure note or category of the enumerations. Texts are UTF-16 and
// NUL-terminated within their field. The item's password never leaves the token.
struct tagSECURITYBOOK_ITEM {
    wchar_t szTitle[15];  // identifies the entry on the token
    int32_t nCatalogId;
    wchar_t szCatalog[15];
    wchar_t szText[129];  // item description or note content
    wchar_t szAccount2[33];
    uint8_t reserved1[192];
    int32_t tModified;  // seconds since 1970-01-01 UTC
    int32_t nShowFlag;  // items: 0 = selecting the item shows it on the token
    int32_t nProtect;   // notes: 2 = the content may be viewed on the token only
    uint32_t reserved2;
    wchar_t szAccount[33];
};

#pragma pack(pop)

#pragma pack(push, 4)

#define VXDEVICE_LIST_MAX 8

struct tagVXDEVICE {
    wchar_t szDevicePath[260];  // handed to OpenVXDevice
};

// The tokens attached, as EnumVXDevices finds them.
struct tagVXDEVICE_LIST {
    tagVXDEVICE devices[VXDEVICE_LIST_MAX];
};

#pragma pack(pop)

#if defined(_WIN32)
static_assert(sizeof(wchar_t) == 2);
static_assert(sizeof(tagDEVICEINFO) == 286);
static_assert(offsetof(tagDEVICEINFO, szSerial) == 4);
static_assert(offsetof(tagDEVICEINFO, szModel) == 38);
static_assert(offsetof(tagDEVICEINFO, szFirmware) == 72);
static_assert(offsetof(tagDEVICEINFO, nNoteCapacity) == 138);
static_assert(offsetof(tagDEVICEINFO, nNoteCount) == 142);
static_assert(offsetof(tagDEVICEINFO, nBookCapacity) == 146);
static_assert(offsetof(tagDEVICEINFO, nBookCount) == 150);
static_assert(offsetof(tagDEVICEINFO, nScreenOffSeconds) == 220);
static_assert(offsetof(tagDEVICEINFO, nPowerOffSeconds) == 224);
static_assert(offsetof(tagDEVICEINFO, nDeviceTime) == 232);
static_assert(offsetof(tagDEVICEINFO, szName) == 236);
static_assert(offsetof(tagDEVICEINFO, nPinMinLength) == 266);
static_assert(offsetof(tagDEVICEINFO, nPinMaxLength) == 270);

static_assert(sizeof(tagSECURITYBOOK_ITEM) == 662);
static_assert(offsetof(tagSECURITYBOOK_ITEM, nCatalogId) == 30);
static_assert(offsetof(tagSECURITYBOOK_ITEM, szCatalog) == 34);
static_assert(offsetof(tagSECURITYBOOK_ITEM, szText) == 64);
static_assert(offsetof(tagSECURITYBOOK_ITEM, szAccount2) == 322);
static_assert(offsetof(tagSECURITYBOOK_ITEM, tModified) == 580);
static_assert(offsetof(tagSECURITYBOOK_ITEM, nShowFlag) == 584);
static_assert(offsetof(tagSECURITYBOOK_ITEM, nProtect) == 588);
static_assert(offsetof(tagSECURITYBOOK_ITEM, szAccount) == 596);

static_assert(sizeof(tagVXDEVICE_LIST) == VXDEVICE_LIST_MAX * 520);
#endif

// ---- Memory ---------------------------------------------------------------------------------

// Releases a buffer that this library returned; NULL is ignored.
NQLCOMM_API void FreeDLLMemory(void* buffer);

// ---- Settings -------------------------------------------------------------------------------

// Fills the record from the JSON file at path (the client's "res\setting.json"). Every field
// starts at its default; a missing or malformed file leaves the defaults and returns nonzero.
// Returns 0 when the file was read, 1 when defaults were used, -1 for a NULL record.
NQLCOMM_API int InitClientSetting(tagCLIENTSETTING* setting, const wchar_t* path);

// Per-token settings: section = the token's serial number. The value is read into out, whose
// size is counted in bytes and always ends NUL-terminated (an empty value when the key is
// missing). ReadConfigFun returns the value's length in characters, or -1 for bad arguments or
// a value that does not fit. WriteConfigFun returns 0 on success.
NQLCOMM_API int ReadConfigFun(const wchar_t* section, const wchar_t* key, wchar_t* out, uint32_t size);
NQLCOMM_API int WriteConfigFun(const wchar_t* section, const wchar_t* key, const wchar_t* value);

// Fills the 64-byte machine code from the file at path, creating the file once with a fresh
// code from the system's random generator. size must be 64. Returns 0 on success.
NQLCOMM_API int Init_mCode(const wchar_t* path, unsigned char* out, uint32_t size);

// ---- Input checks: nonzero means valid --------------------------------------------------------

NQLCOMM_API int isValidPassword(const wchar_t* text);
NQLCOMM_API int isValidPhoneNumber(const wchar_t* text);
NQLCOMM_API int isValideMail(const wchar_t* text);
NQLCOMM_API int isValidResetCode(const wchar_t* text);

// ---- Helpers ----------------------------------------------------------------------------------

// Below 0, 0 or above 0 as firmware version a is older than, equal to or newer than b.
NQLCOMM_API int CompareARMVersionW(const wchar_t* a, const wchar_t* b);

// The serial number in groups of four split by blanks; size in characters. Returns 0, or -1
// (out emptied when it has room) for a NULL argument or an output too small.
NQLCOMM_API int FormatSerialNo(const wchar_t* serial, wchar_t* out, uint32_t size);

// Bytes to upper-case hexadecimal text (size in characters, including the terminator) and back
// (*length: capacity in, bytes written out). Both write nothing unless the whole result fits.
NQLCOMM_API TOKEN_STATUS local_bin_hexString(const unsigned char* bytes, uint32_t length, char* text,
                                             uint32_t size);
NQLCOMM_API TOKEN_STATUS local_hexString_bin(const char* text, unsigned char* bytes, uint32_t* length);

// ---- Tokens -----------------------------------------------------------------------------------
//
// A token handle is opaque; NQLCOMM_NO_DEVICE (-1) means none. Every call checks the handle and
// answers TOKEN_STATUS_BAD_HANDLE for one that is not open. A token unplugged during a call gives
// TOKEN_STATUS_IO_FAILED. Narrow texts are in the system's ANSI code page; titles and category
// names hold at most 14 characters, descriptions and notes 128, accounts 32, the token name 14.

#define NQLCOMM_NO_DEVICE ((void*)(intptr_t)-1)

// The tokens attached: paths of the first VXDEVICE_LIST_MAX in list, the number found in *count.
// Returns 0 on success.
NQLCOMM_API int EnumVXDevices(tagVXDEVICE_LIST* list, uint32_t* count);

// Opens the token at path with its secure channel. With a power-on password (pin, NUL-terminated)
// the token checks it and the open fails on a wrong one; NULL or "" opens without it. The bind
// token and the result buffer are taken for the calling convention; *resultLength is set to 0.
NQLCOMM_API void* OpenVXDevice(const wchar_t* path, uint32_t flags, const unsigned char* bindToken,
                               uint32_t bindTokenLength, const char* pin, const void* reserved,
                               uint32_t reserved2, unsigned char* result, uint32_t* resultLength);
// Returns 0, or -1 for a handle that is not open.
NQLCOMM_API int CloseVXDevice(void* device);

// The link log (header lines only: never a PIN, key, password or item value).
NQLCOMM_API void EnableAPDULog(int enable);

// The serial number as NUL-terminated text (size at least 17).
NQLCOMM_API TOKEN_STATUS dev_getDeviceID(void* device, char* serial, uint32_t size);
// Fills the record (setting DEVICEINFO_INFO_VALID; the caller's other flag bits stay). With a
// NULL record: TOKEN_STATUS_OK when the token is activated, 0x66096405 when it is not.
NQLCOMM_API TOKEN_STATUS dev_getDeviceInformation(void* device, tagDEVICEINFO* info);
// The three status words; a NULL pointer skips one.
NQLCOMM_API TOKEN_STATUS dev_getDeviceStatus(void* device, uint32_t* status1, uint32_t* status2,
                                             uint32_t* status3);
// Screen-off and power-off delays in seconds, two reserved values, the clock (seconds since
// 1970) and the name; 0 and NULL leave a parameter as it is.
NQLCOMM_API TOKEN_STATUS dev_setDeviceParamater(void* device, uint32_t screenOffSeconds,
                                                uint32_t powerOffSeconds, uint32_t reserved1,
                                                uint32_t reserved2, uint32_t deviceTime, const char* name);

// The key-press wait: the final status of the waiting operation, TOKEN_STATUS_WAIT_KEY while it
// still waits. The buffer and the three numbers are not used.
NQLCOMM_API TOKEN_STATUS dev_getResponse(void* device, void* out, uint32_t a, uint32_t b, uint32_t c);
// Text typed on the PC for the waiting operation (a password), or the paging bytes 0x18/0x19 for
// the entry shown on the token.
NQLCOMM_API TOKEN_STATUS dev_sendInput(void* device, const void* data, uint32_t length);
// Abandons a wait (and the entry shown on the token).
NQLCOMM_API TOKEN_STATUS dev_exitExclusiveMode(void* device);
// Starts a power-on password step; the password follows with dev_sendInput. mode 1: the current
// password is checked; mode 0: a new password is set (allowed when none is set or after the
// current one was entered).
NQLCOMM_API TOKEN_STATUS dev_verify_modifyPIN_EM(void* device, int32_t mode);

// Enumerations: a block of *count records released with FreeDLLMemory (NULL when empty). With no
// notes on the token the note enumeration answers 0x64056803.
NQLCOMM_API TOKEN_STATUS dev_enumSecurityBook(void* device, tagSECURITYBOOK_ITEM** items, uint32_t* count);
NQLCOMM_API TOKEN_STATUS dev_enumSecurityNote(void* device, tagSECURITYBOOK_ITEM** items, uint32_t* count);

// Password items; changes wait for the key press. An unknown category identifier makes a new
// category of that name; identifier 0 picks the category by name. modified: seconds since 1970,
// 0 for now. dev_updateSecurityBook with a NULL category keeps the item's category; with
// takesPassword set the token waits for the item's password through dev_sendInput.
NQLCOMM_API TOKEN_STATUS dev_addSecurityBook(void* device, const char* title, const char* text,
                                             const char* account, const char* account2, int32_t catalogId,
                                             const char* catalog, int32_t modified);
NQLCOMM_API TOKEN_STATUS dev_updateSecurityBook(void* device, const char* title, const char* text,
                                                const char* account, const char* account2, int32_t catalogId,
                                                const char* catalog, int32_t takesPassword, int32_t reserved);
NQLCOMM_API TOKEN_STATUS dev_deleteSecurityBook(void* device, const char* title);
NQLCOMM_API TOKEN_STATUS dev_showSecurityBook(void* device, const char* title);
NQLCOMM_API TOKEN_STATUS dev_updateSecurityBookItemTitle(void* device, const char* oldTitle,
                                                         const char* newTitle);
NQLCOMM_API TOKEN_STATUS dev_updateCatalog(void* device, int32_t catalogId, const char* oldName,
                                           const char* newName, const char* firmware);

// Secure notes; tokenOnly makes the content viewable on the token only.
NQLCOMM_API TOKEN_STATUS dev_addSecurityNote(void* device, const char* title, const char* text,
                                             int32_t modified, int32_t tokenOnly);
NQLCOMM_API TOKEN_STATUS dev_updateSecurityNote(void* device, const char* title, const char* text,
                                                int32_t modified);
NQLCOMM_API TOKEN_STATUS dev_deleteSecurityNote(void* device, const char* title);
NQLCOMM_API TOKEN_STATUS dev_showSecurityNote(void* device, const char* title);

// Item encryption with the key inside the open token. *outputLength: the buffer's size in, the
// text's length out (a NUL follows it). The encrypted text is base64 (no NUL, safe inside an XML
// attribute) and the same for the same input on the same token; decrypting text that this token
// did not make, or that was changed, fails (TOKEN_STATUS_ITEM_DATA_INVALID) and writes nothing. The four
// trailing values are taken for the calling convention (callers pass 1, 63, 1025, 1).
NQLCOMM_API TOKEN_STATUS encrypt_ITEM_MEK(void* device, const char* input, uint32_t inputLength, char* output,
                                          uint32_t* outputLength, int32_t, int32_t, int32_t, int32_t);
NQLCOMM_API TOKEN_STATUS decrypt_ITEM_MEK(void* device, const char* input, uint32_t inputLength, char* output,
                                          uint32_t* outputLength, int32_t, int32_t, int32_t, int32_t);

// A backup of the token's book (items with their passwords, categories, notes), sealed under the
// token's backup key. Waits for the key press itself and posts message to reply (an HWND, may be
// NULL) once the user confirmed; *data is released with FreeDLLMemory.
NQLCOMM_API TOKEN_STATUS dev_Backup(void* device, unsigned char** data, uint32_t* length,
                                    const wchar_t* model, const wchar_t* firmware, void* reply,
                                    uint32_t message);
// Puts a backup back (replacing the book), waiting for the key press. A backup of another token
// answers 0x6405108F until its backup key was typed (dev_backupKey mode 2), 0x64051092 for a
// wrong key; 0x64058008 for a backup of the other hardware generation; 0x640510A0, 0x640510A3,
// 0x640510A6 when it holds more items, notes or categories than the token can.
NQLCOMM_API TOKEN_STATUS dev_Restore(void* device, const unsigned char* data, uint32_t length,
                                     const wchar_t* firmware, void* reply, uint32_t message);
// mode 0: the token shows its backup key; mode 2: the token takes another token's key typed on
// the PC through dev_sendInput (0x11, then eight groups 0x1B 0x4C n d1 d2 d3 d4, d = 0xA0 + hex
// digit), confirmed with the key press.
NQLCOMM_API TOKEN_STATUS dev_backupKey(void* device, int32_t mode, int32_t reserved);

// ---- Administration -----------------------------------------------------------------------------

// Hands the token data that the cloud service issued for it: activation data, the user key, a
// clock reset (made for the token's current reset code) or a factory reset. length counts the
// data's bytes; a caller may pass its whole buffer, zero-padded after the data. The token refuses
// data of another token, or changed data, with TOKEN_STATUS_BAD_TOKEN_DATA. A factory reset
// answers TOKEN_STATUS_WAIT_KEY: poll dev_getResponse for the outcome.
NQLCOMM_API TOKEN_STATUS dev_Activate(void* device, const void* data, uint32_t length);
// Fetches the user key that the cloud service issued for this token and writes it to the token
// (as dev_Activate does). Returns the cloud's failure number when the fetch fails (4: the service
// cannot be reached), else the token's status.
NQLCOMM_API TOKEN_STATUS DeviceWriteUserkey(void* device);
// The token's reset code: eight digits and a NUL (size counts bytes, at least 9). A locked
// token, or one whose power-on password was not entered, keeps the code on its screen and
// answers that refusal: the user reads the code there.
NQLCOMM_API TOKEN_STATUS dev_GetResetCode(void* device, char* code, uint32_t size);
// Hands a firmware image to the token and waits (on the caller's thread) until it was
// installed. Posts message (total, done) to reply (an HWND, may be NULL): done 0 once the token
// waits for the user's authorisation (second generation) or has just been given it (first
// generation), then after every piece sent. On TOKEN_STATUS_OK the token restarts: it leaves and
// comes back, and the handle is no longer usable. The token installs only images signed by the
// maker for its hardware generation.
NQLCOMM_API TOKEN_STATUS dev_upgradeFirmware(void* device, const unsigned char* image, uint32_t size,
                                             void* reply, uint32_t message);

// ---- Cloud ----------------------------------------------------------------------------------------
//
// Every eCloud_* call blocks until the service answered and returns its code: NQLCOMM_CLOUD_OK,
// NQLCOMM_CLOUD_NO_CONNECTION when the service cannot be reached (no server set, off-line, cancelled
// by HTTP_Cancel), or a refusal of the service. Narrow texts are in the system's ANSI code page
// (eCloud_userFeedback: UTF-8); a machine code is the 64 characters of Init_mCode, read up to its
// 64th byte or a NUL. Passwords, check codes, bind tokens and user keys travel only to the server
// set here and never reach a log.

#define NQLCOMM_CLOUD_OK 0u
#define NQLCOMM_CLOUD_REFUSED 1u          // login refused
#define NQLCOMM_CLOUD_NO_ACCOUNT 2u       // no such account
#define NQLCOMM_CLOUD_WRONG_CODE 3u       // check code or picture text wrong or expired
#define NQLCOMM_CLOUD_NO_CONNECTION 4u    // the service cannot be reached
#define NQLCOMM_CLOUD_BOUND_ELSEWHERE 5u  // the token is bound to another account
#define NQLCOMM_CLOUD_UNKNOWN_TOKEN 6u    // no such token, or not bound (bind token)
#define NQLCOMM_CLOUD_NOT_BOUND_TO_ACCOUNT 7u
#define NQLCOMM_CLOUD_BAD_REQUEST 8u        // an argument the library or the service refuses
#define NQLCOMM_CLOUD_NO_DATA 10u           // nothing issued or published
#define NQLCOMM_CLOUD_REGISTERED 17u        // the account is registered already
#define NQLCOMM_CLOUD_NO_BINDING 18u        // the token is bound to no account
#define NQLCOMM_CLOUD_WRONG_PASSWORD 19u    // account or password wrong; sendCaptcha: sent too recently
#define NQLCOMM_CLOUD_LOCKED 23u            // the account is locked after wrong passwords
#define NQLCOMM_CLOUD_AUTH_FAILED 28u       // account, password or code do not open this token
#define NQLCOMM_CLOUD_BAD_ANSWER 30u        // the service's answer could not be read
#define NQLCOMM_CLOUD_BUFFER_TOO_SMALL 31u  // the answer does not fit the caller's buffer
#define NQLCOMM_CLOUD_FILE_FAILED 32u       // the downloaded file could not be written

#pragma pack(push, 1)

// The newest client version, filled by eCloud_GetClientList. Texts are NUL-terminated.
struct tagNEWVERSIONINFO {
    char szVersion[24];  // "%d.%d.%d.%d"
    char szDate[32];
    char szNotes[24041];
    char szUrl[1024];  // the installer's download address
    uint8_t reserved[7];
};

// One firmware of eCloud_GetFirmwareList. Texts are UTF-16 and NUL-terminated.
struct tagFIRMWARELIST {
    wchar_t szVersion[16];  // "major.minor.build"
    wchar_t szDate[32];
    wchar_t szNotes[8001];
    wchar_t szUrl[1024];  // the image's download address
    uint8_t reserved[4];
};

// One record of the action log that eCloud_HeartBeat uploads.
struct tagACTIONLIST {
    int32_t nEvent;
    int64_t tTime;  // seconds since 1970-01-01 UTC
};

#pragma pack(pop)

static_assert(sizeof(tagNEWVERSIONINFO) == 25128);
static_assert(offsetof(tagNEWVERSIONINFO, szUrl) == 24097);
static_assert(sizeof(tagACTIONLIST) == 12);
static_assert(offsetof(tagACTIONLIST, tTime) == 4);
#if defined(_WIN32)
static_assert(sizeof(tagFIRMWARELIST) == 18150);
static_assert(offsetof(tagFIRMWARELIST, szDate) == 32);
static_assert(offsetof(tagFIRMWARELIST, szNotes) == 96);
static_assert(offsetof(tagFIRMWARELIST, szUrl) == 16098);
#endif

// The cloud server: https:// to any host, http:// only to 127.0.0.1 or localhost. Returns 0, or
// -1 for an address refused (the cloud then counts as unreachable).
NQLCOMM_API int HTTP_Set_Server(const char* address);
// Downloads url (the same address rules) into a buffer released with FreeDLLMemory, posting
// message (total, received) to reply (an HWND, may be NULL) as it arrives. Installers and images
// that an answer of the service announced are checked against the digest it gave. Returns 0 on
// success, else an NQLCOMM_CLOUD_* code (nothing is returned then).
NQLCOMM_API uint32_t HTTP_GET(const wchar_t* url, unsigned char** data, uint32_t* length, void* reply,
                              uint32_t message);
// Ends every cloud call and download in progress, from any thread; they answer
// NQLCOMM_CLOUD_NO_CONNECTION.
NQLCOMM_API void HTTP_Cancel(void);

NQLCOMM_API uint32_t eCloud_GetClientList(const char* mcode, const char* version, tagNEWVERSIONINFO* info);
NQLCOMM_API uint32_t eCloud_HeartBeat(const char* mcode, const char* version, const tagACTIONLIST* records,
                                      uint32_t count);
// *list: one record or more, released with FreeDLLMemory.
NQLCOMM_API uint32_t eCloud_GetFirmwareList(const char* mcode, const char* model, const char* firmware,
                                            tagFIRMWARELIST** list, uint32_t* count);
NQLCOMM_API uint32_t eCloud_userFeedback(const char* serial, const char* clientVersion, const char* firmware,
                                         const char* extra, const char* site, const char* browser,
                                         const char* system, const char* osName);
// Data the service issues for the token, handed on to dev_Activate. *length: the buffer's size
// in (0 counts as the 128 bytes every caller's clock-reset buffer has), the data's length out.
NQLCOMM_API uint32_t eCloud_getActiveDevData(const char* serial, unsigned char* data, uint32_t* length);
NQLCOMM_API uint32_t eCloud_resetTime(const char* serial, const char* resetCode, const char* mcode,
                                      unsigned char* data, uint32_t* length);
NQLCOMM_API uint32_t eCloud_resetFactory(const char* serial, const char* account, const char* password,
                                         const char* code, const char* mcode, const char* picture,
                                         unsigned char* data, uint32_t* length, uint32_t* errorCount);
NQLCOMM_API uint32_t eCloud_getUserKey(const char* serial, unsigned char* data, uint32_t* length);
NQLCOMM_API uint32_t eCloud_get_bToken(const char* serial, const char* account, const char* password,
                                       const char* code, const char* mcode, int32_t reserved,
                                       unsigned char* token, uint32_t* length);
NQLCOMM_API uint32_t eCloud_shieldAuth(const char* serial, const char* account, const char* code,
                                       const char* picture, const char* purpose, uint32_t* errorCount);
// out: eight digits and a NUL (size at least 9).
NQLCOMM_API uint32_t eCloud_genEmCode(const char* serial, const char* account, const char* code,
                                      const char* challenge, const char* mcode, char* out, uint32_t size);
NQLCOMM_API uint32_t eCloud_checkBindStatus(const char* serial);
NQLCOMM_API uint32_t eCloud_checkAccountExist(const char* account);
NQLCOMM_API uint32_t eCloud_Login(const char* account, const char* mcode, const char* password,
                                  const char* picture, uint32_t* errorCount);
NQLCOMM_API uint32_t eCloud_getAccountInfo(const char* account, const char* mcode, char* email,
                                           uint32_t emailSize, char* mobile, uint32_t mobileSize);
// *resendWait: seconds before another code may be asked for (the service's answer).
NQLCOMM_API uint32_t eCloud_sendCaptcha(const char* email, const char* mobile, const char* purpose,
                                        uint32_t* resendWait);
NQLCOMM_API uint32_t eCloud_checkCaptcha(const char* account, const char* code, const char* purpose);
// Writes a PNG picture of width x height into the temporary folder and its path into path (size
// in characters).
NQLCOMM_API uint32_t eCloud_genPicCaptcha(uint32_t width, uint32_t height, const char* purpose, wchar_t* path,
                                          uint32_t size);
NQLCOMM_API uint32_t eCloud_getErrorTimes(const char* purpose, uint32_t* count);
// The token handle is taken for the calling convention.
NQLCOMM_API uint32_t eCloud_bindDevice(void* device, const char* serial, const char* account,
                                       const char* code, const char* password, const char* mcode,
                                       const char* picture, uint32_t* errorCount);
NQLCOMM_API uint32_t eCloud_mobileRegister(const char* account, const char* code, const char* password,
                                           const char* mcode);
NQLCOMM_API uint32_t eCloud_emailRegister(const char* account, const char* code, const char* password,
                                          const char* mcode);
NQLCOMM_API uint32_t eCloud_resetPassword(const char* account, const char* code, const char* password,
                                          const char* mcode);
// address: a buffer of NQLCOMM_SITE_ADDRESS_SIZE bytes; *version: the newest list's version.
#define NQLCOMM_SITE_ADDRESS_SIZE 260
NQLCOMM_API uint32_t eCloud_getSysRecommandServerPath(const char* clientVersion, const char* localVersion,
                                                      char* address, int32_t* version);
// Downloads address into path (ANSI text): the file is replaced only once the whole download
// arrived.
NQLCOMM_API uint32_t eCloud_downloadFile(const char* address, const char* path);
