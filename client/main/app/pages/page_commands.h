// Command ids of the main window's title bar, tabs and state pages: the pages build these buttons,
// the window's handlers answer their commands.
#pragma once

#include <windows.h>

// The title bar and the tray menu.
inline constexpr UINT IDC_LOGO = 1123;
inline constexpr UINT IDC_CLOSE = 1058;
inline constexpr UINT IDC_HIDE = 1059;
inline constexpr UINT IDC_SETTINGS = 1062;
inline constexpr UINT ID_TRAY_OPEN = 32773;
inline constexpr UINT ID_TRAY_EXIT = 32774;

// The tabs.
inline constexpr UINT IDC_TAB_HOME = 1007;
inline constexpr UINT IDC_TAB_DATA = 1045;
inline constexpr UINT IDC_TAB_FIRMWARE = 1005;
inline constexpr UINT IDC_TAB_BACKUP = 1003;
inline constexpr UINT IDC_TAB_QUICK_LOGIN = 1454;

// The state pages' buttons.
inline constexpr UINT IDC_BTN_HOMEPAGE = 1541;
inline constexpr UINT IDC_BTN_ACTIVATE = 1350;
inline constexpr UINT IDC_BTN_UNLOCK = 1438;
inline constexpr UINT IDC_BTN_RESET_CLOCK = 1439;
inline constexpr UINT IDC_BTN_UPGRADE_OLD = 1433;
