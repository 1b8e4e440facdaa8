/*
 * Builds a site-support report from the open token's serial number and firmware, the client
 * version, the mshtml.dll file version and the system name, and sends it through
 * eCloud_userFeedback. Only when that returns zero does it append the site, with today's local
 * date, to the given FeedbackList. The system name comes from a pure mapping of a SystemVersion
 * record. The overload without arguments fills that record from GetVersionExW, GetNativeSystemInfo
 * and GetSystemMetrics, so the mapping itself can be exercised without the live system.
 */
#include "feedback.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "action_log.h"
#include "client_globals.h"
#include "device_context.h"
#include "text/utf8.h"

// Special cases come before the table. 4.0 splits on platform; 5.2 splits into the x64 workstation
// edition and Server 2003, with R2 chosen by serverR2; any major 10 is named without looking at
// minor. Everything else must match a row exactly: for example, 6.1 with a server product type
// gives that row's server name.
std::wstring OperatingSystemName(const SystemVersion& v) {
    const bool workstation = v.productType == VER_NT_WORKSTATION;
    struct Row {
        DWORD major, minor;
        const wchar_t *workstation, *server;
    };
    static const Row kRows[] = {
        {5, 0, L"Microsoft Windows 2000", L"Microsoft Windows 2000"},
        {5, 1, L"Microsoft Windows XP", L"Microsoft Windows XP"},
        {6, 0, L"Microsoft Windows Vista", L"Microsoft Windows Server 2008"},
        {6, 1, L"Microsoft Windows 7", L"Microsoft Windows Server 2008 R2"},
        {6, 2, L"Microsoft Windows 8", L"Microsoft Windows Server 2012"},
        {6, 3, L"Microsoft Windows 8.1", L"Microsoft Windows Server 2012 R2"},
    };
    if (v.major == 4 && v.minor == 0)
        return v.platform == VER_PLATFORM_WIN32_NT ? L"Microsoft Windows NT 4.0" : L"Microsoft Windows 95";
    if (v.major == 4 && v.minor == 10) return L"Microsoft Windows 98";
    if (v.major == 4 && v.minor == 90) return L"Microsoft Windows Me";
    if (v.major == 5 && v.minor == 2) {
        if (workstation && v.x64) return L"Microsoft Windows XP Professional x64 Edition";
        return v.serverR2 ? L"Microsoft Windows Server 2003 R2" : L"Microsoft Windows Server 2003";
    }
    if (v.major == 10) return workstation ? L"Microsoft Windows 10" : L"Windows Server 2016";
    for (const Row& row : kRows)
        if (row.major == v.major && row.minor == v.minor) return workstation ? row.workstation : row.server;
    return L"unknown OperatingSystem.";
}

std::wstring OperatingSystemName() {
    // GetNativeSystemInfo reports the machine's own processor architecture even to a 32-bit
    // process, and x64 relies on that.
    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    OSVERSIONINFOEXW info{};
    // The size of the extended record tells GetVersionExW to fill wProductType as well.
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return L"unknown OperatingSystem.";
#pragma GCC diagnostic pop
    SystemVersion v;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.platform = info.dwPlatformId;
    v.productType = info.wProductType;
    v.x64 = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    v.serverR2 = ::GetSystemMetrics(SM_SERVERR2) != 0;
    return OperatingSystemName(v);
}

std::wstring BrowserVersionText() {
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(L"mshtml.dll", &handle);
    // With no version resource the result is empty text rather than zeros.
    if (size == 0) return {};
    std::vector<uint8_t> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    DWORD ms = 0, ls = 0;
    if (::GetFileVersionInfoW(L"mshtml.dll", 0, size, block.data()) &&
        ::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) && info &&
        length >= sizeof *info) {
        ms = info->dwFileVersionMS;
        ls = info->dwFileVersionLS;
    }
    // When the resource exists but its root block cannot be read, ms and ls stay 0 and the text
    // reads 0.0.0.0. Each part is one 16-bit half, so a dwFileVersionMS of 0x000B0000 prints as
    // 11.0.
    wchar_t text[96] = {};
    std::swprintf(text, 96, L"IE version is %d.%d.%d.%d", HIWORD(ms), LOWORD(ms), HIWORD(ls), LOWORD(ls));
    ::OutputDebugStringW(text);
    return text;
}

bool SubmitUserFeedback(const DeviceContext& device, const wchar_t* siteAddress, const wchar_t* siteName,
                        FeedbackList& list) {
    using nqx::text::WideToUtf8;
    // A null name becomes an empty string, so the UTF-8 conversion and the list always receive
    // text.
    const std::string site = WideToUtf8(siteAddress ? siteAddress : L"");
    const tagDEVICEINFO info = device.Info();
    const uint32_t code = eCloud_userFeedback(WideToUtf8(info.szSerial).c_str(), kClientVersion,
                                              WideToUtf8(info.szFirmware).c_str(), " ", site.c_str(),
                                              WideToUtf8(BrowserVersionText()).c_str(), "Windows",
                                              WideToUtf8(OperatingSystemName()).c_str());
    // A nonzero service code leaves the local list untouched.
    if (code != 0) return false;
    const std::time_t now = std::time(nullptr);
    char date[32] = {};
    // A clock the conversion cannot take leaves the date empty rather than reading through null.
    if (const std::tm* local = std::localtime(&now)) std::strftime(date, sizeof date, "%Y/%m/%d", local);
    return list.AddFeedback(site, WideToUtf8(siteName ? siteName : L""), date);
}
