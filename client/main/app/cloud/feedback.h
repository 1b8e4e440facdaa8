// The user's report of a web site that quick login should support: sent to the cloud service with
// the token's serial number and firmware, the client's version, the browser's and the system's,
// then added to the local feedback list (the site store's, reached through FeedbackList).
#pragma once

#include <windows.h>

#include <string>

class DeviceContext;

class FeedbackList {
public:
    virtual ~FeedbackList() = default;
    // Appends the site (UTF-8 texts, date "%Y/%m/%d"); true when it was appended.
    virtual bool AddFeedback(const std::string& site, const std::string& name, const std::string& date) = 0;
};

// The system's name by its version record (the table of known versions; else
// "unknown OperatingSystem.").
struct SystemVersion {
    DWORD major = 0, minor = 0, platform = VER_PLATFORM_WIN32_NT;
    BYTE productType = VER_NT_WORKSTATION;
    bool x64 = false;       // the processor architecture is x64
    bool serverR2 = false;  // GetSystemMetrics(SM_SERVERR2)
};
std::wstring OperatingSystemName(const SystemVersion& version);
std::wstring OperatingSystemName();
// "IE version is a.b.c.d" from mshtml.dll's file version; empty when it has none.
std::wstring BrowserVersionText();

// true when the service accepted the report and the list appended it. The serial number and firmware
// are the open token's in `device`.
bool SubmitUserFeedback(const DeviceContext& device, const wchar_t* siteAddress, const wchar_t* siteName,
                        FeedbackList& list);
