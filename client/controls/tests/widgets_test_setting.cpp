// The client settings record that the client's start-up defines; the tests fill the list's theme
// with colours that tell the parts apart.
#include <windows.h>

#include "client_setting.h"

tagCLIENTSETTING g_clientSetting = [] {
    tagCLIENTSETTING s{};
    s.bodyFontSize = 10;
    s.bodyColor = RGB(51, 51, 51);
    s.backgroundColor = RGB(210, 215, 220);
    s.listFontSize = 10;
    s.listItemFontSize = 10;
    s.listTextColor = RGB(51, 51, 51);
    s.listHotTextColor = RGB(0, 120, 215);
    s.listSelectedBackColor = RGB(200, 230, 250);
    return s;
}();
