#include "side_panel_link.h"

#include <cwchar>
#include <iterator>

#include "browser_panel_link.h"
#include "client_globals.h"
#include "float_wnd_mgr.h"
#include "site_store.h"

namespace {

CBrowserLink::TokenView OpenToken() {
    const wchar_t* serial = g_deviceInfo.szSerial;
    return {g_hDevice, std::wstring(serial, ::wcsnlen(serial, std::size(g_deviceInfo.szSerial)))};
}

}  // namespace

PanelLink* ClientPanelLink() {
    static BrowserPanelLink* const link =
        new BrowserPanelLink(*CBrowserLink::Instance(), *CSiteStore::Instance(), &OpenToken);
    return link;
}

void InstallSidePanelLink() {
    SetPanelLinkProvider(&ClientPanelLink);
}
