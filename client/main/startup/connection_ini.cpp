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
    // Each value replaces the file whole, so a client killed meanwhile never leaves it half written.
    const std::wstring path = nqx::text::AnsiToWide(file);
    nqx::files::WriteProfileValue(path, L"CONNECTION", L"IsDisconnect", nqx::text::AnsiToWide(value));
    nqx::files::WriteProfileValue(path, L"CONNECTION", L"UserPath", nqx::text::AnsiToWide(userPath));
    nqx::files::WriteProfileValue(path, L"APPPATH", L"NQXPath",
                                  nqx::text::AnsiToWide(PrefstoreAPI::GetAppPath()));
}
