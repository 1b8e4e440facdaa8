// NQLComm: the token and cloud library that the client and Prefstore import.
//
// Every function returns a status and never throws. Token operations return TOKEN_STATUS:
// TOKEN_STATUS_OK, TOKEN_STATUS_WAIT_KEY while the token waits for the user's key press (poll
// dev_getResponse until it answers something else), or an error 0x6405xxxx. Buffers the library
// hands out are released with FreeDLLMemory.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(NQLCOMM_BUILDING_DLL)
#define NQLCOMM_API extern "C" __declspec(dllexport)
#else
#define NQLCOMM_API extern "C" __declspec(dllimport)
#endif
#else
#define NQLCOMM_API extern "C"
#endif

typedef uint32_t TOKEN_STATUS;

// Statuses every caller relies on; the token's own refusals follow in nqlcomm_status.h order.
#define TOKEN_STATUS_OK 0x90009000u
#define TOKEN_STATUS_WAIT_KEY 0x90006100u
#define TOKEN_STATUS_KEY_CANCELLED 0x64050035u
#define TOKEN_STATUS_KEY_TIMEOUT 0x64050036u
// The library's own failures.
#define TOKEN_STATUS_BAD_ARGUMENT 0x6405E001u
#define TOKEN_STATUS_BAD_HANDLE 0x6405E002u
#define TOKEN_STATUS_BUFFER_TOO_SMALL 0x6405E003u
#define TOKEN_STATUS_NO_MEMORY 0x6405E004u
#define TOKEN_STATUS_IO_FAILED 0x6405E005u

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
    uint32_t nDeviceTime;  // the token's clock, seconds since 1970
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
