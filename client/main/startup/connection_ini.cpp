#include "connection_ini.h"

#include <string>

#include "PrefstoreAPI.h"
#include "files/profile_file.h"
#include "text/code_page.h"

void WriteConnectionIni(BYTE connected) {
    const std::string userPath = PrefstoreAPI::GetUserPath();
    // Without a data folder the name would point at the root of the current drive.
    if (userPath.empty()) return;
    const std::string file = userPath + "\\NQXConnection.ini";
    const std::string value = std::to_string(static_cast<unsigned>(connected));
    // One replace of the whole file for all three, so a client killed meanwhile never leaves it
    // half written, and a start pays for one write instead of three.
    const std::wstring path = nqx::text::AnsiToWide(file);
    const std::wstring wideValue = nqx::text::AnsiToWide(value);
    const std::wstring wideUserPath = nqx::text::AnsiToWide(userPath);
    const std::wstring appPath = nqx::text::AnsiToWide(PrefstoreAPI::GetAppPath());
    const nqx::files::ProfileEntry entries[] = {{L"CONNECTION", L"IsDisconnect", wideValue},
                                                {L"CONNECTION", L"UserPath", wideUserPath},
                                                {L"APPPATH", L"NQXPath", appPath}};
    nqx::files::WriteProfileValues(path, entries);
}
