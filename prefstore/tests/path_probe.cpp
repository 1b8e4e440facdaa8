// Prints what the library makes of the folder of whatever program it is loaded into, so that the
// tests can run it under different names and places, and whether asking for a resource path made
// the library's object (it must not: res_path works before Instance).
#include <windows.h>

#include <cstdio>

#include "PrefstoreAPI.h"

int main() {
    const bool madeBefore = PrefstoreAPI::m_pObj != nullptr || PrefstoreAPI::m_pprefstore != nullptr;
    std::wstring resource = PrefstoreAPI::res_path(L"res\\setting.json");
    const bool madeByResPath = PrefstoreAPI::m_pObj != nullptr || PrefstoreAPI::m_pprefstore != nullptr;
    std::string app = PrefstoreAPI::GetAppPath();
    char narrow[4096] = {};
    ::WideCharToMultiByte(CP_ACP, 0, resource.c_str(), -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
    const char* instance = madeBefore      ? "instance before res_path"
                           : madeByResPath ? "instance by res_path"
                                           : "none";
    std::printf("%s\n%s\n%s\n", narrow, app.c_str(), instance);
    return 0;
}
