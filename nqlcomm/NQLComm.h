// NQLComm: the token and cloud library that the client and Prefstore import.
#pragma once

#include <cstddef>
#include <cstdint>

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
