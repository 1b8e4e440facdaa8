// The client settings record that the client's start-up defines; the tests fill its theme.
#include <windows.h>

#include "client_setting.h"

tagCLIENTSETTING g_clientSetting = [] {
    tagCLIENTSETTING s{};
    s.bodyFontSize = 10;
    s.bodyColor = RGB(51, 51, 51);
    s.backgroundColor = RGB(255, 255, 255);
    return s;
}();
