#include "connection_ini.h"

#include <string>

#include "PrefstoreAPI.h"

void WriteConnectionIni(BYTE connected) {
    const std::string userPath = PrefstoreAPI::GetUserPath();
    // Without a data folder the name would point at the root of the current drive.
    if (userPath.empty()) return;
    const std::string file = userPath + "\\NQXConnection.ini";
    const std::string value = std::to_string(static_cast<unsigned>(connected));
    ::WritePrivateProfileStringA("CONNECTION", "IsDisconnect", value.c_str(), file.c_str());
    ::WritePrivateProfileStringA("CONNECTION", "UserPath", userPath.c_str(), file.c_str());
    ::WritePrivateProfileStringA("APPPATH", "NQXPath", PrefstoreAPI::GetAppPath().c_str(), file.c_str());
}
