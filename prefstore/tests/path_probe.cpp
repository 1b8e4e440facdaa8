// Prints what the library makes of the folder of whatever program it is loaded into, so that the
// tests can run it under different names and places.
#include <windows.h>

#include <cstdio>

#include "PrefstoreAPI.h"

int main() {
    std::wstring resource = PrefstoreAPI::res_path(L"res\\setting.json");
    std::string app = PrefstoreAPI::GetAppPath();
    char narrow[4096] = {};
    ::WideCharToMultiByte(CP_ACP, 0, resource.c_str(), -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
    std::printf("%s\n%s\n", narrow, app.c_str());
    return 0;
}
