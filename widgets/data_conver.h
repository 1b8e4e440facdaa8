// DataConver: text conversions, numbers as text, GUID and time stamp, enabling and hiding control
// trees, listing folders, and the system's open-file and choose-folder dialogs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "widgets_export.h"

class NQLWIDGETS_API DataConver {
public:
    DataConver();
    ~DataConver();
    DataConver& operator=(const DataConver& other);

    // Between the system's ANSI code page and DuiLib strings.
    static DuiLib::CDuiString StringToDuiString(const std::string& text);
    static std::string DuiStringToString(const DuiLib::CDuiString& text);
    // Runtime multibyte conversions under the "chs" locale; the process's locale is restored after,
    // so they must not run beside other locale-dependent code on another thread.
    static std::wstring t_str2ws_mbstowcs_s(std::string& text);
    static std::string t_ws2str_wcstombs_s(std::wstring& text);

    // The leading decimal number of the text (blanks and a sign allowed), 0 when there is none.
    static int DuiStringToInt(const DuiLib::CDuiString& text);
    static short DuiStringToShort(const DuiLib::CDuiString& text);
    static DuiLib::CDuiString IntToDuiString(int value);

    // 32 hexadecimal digits without separators; empty when no GUID could be made.
    static std::string NewGUID();
    // Local time as "YYYYMMDDhhmmss"; empty when it cannot be formatted.
    static std::string GetTimestap();

    // Enable, disable or hide a control, and first what it holds when it is a layout or a list.
    static int SetControlUIEnable(DuiLib::CControlUI* control, bool enable);
    static int SetControlVisable(DuiLib::CControlUI* control, bool visible);
    static int SetProtocolEnabled(DuiLib::CControlUI* control);
    static int SetProtocolAbled(DuiLib::CControlUI* control);
    static int SetControlBtnUIEnable(DuiLib::CButtonUI* button, bool enable);

    // The given list with the names of the folder's "*.xml" files (or subfolders) appended.
    static std::vector<std::string> FindAllFile(const std::string& folder, std::vector<std::string> list);
    static std::vector<std::string> FindAllFolder(const std::string& folder, std::vector<std::string> list);

    // The system's open-file dialog; the filter holds NUL-separated pairs of name and pattern.
    // The chosen path, or empty when the user cancels. The current folder is left as it was.
    static std::wstring GetFilePath(const std::wstring& filter, const std::wstring& title, HWND owner);
    // The system's folder browser; the chosen folder, or empty on cancel or a folder without a path.
    static std::wstring GetFolderPath(const std::wstring& title, HWND owner);

    // Copies of the text without its trailing, leading, or both kinds of spaces.
    static std::string rtrim_lc(const std::string& text);
    static std::string ltrim_lc(const std::string& text);
    static std::string trim_lc(const std::string& text);
};
