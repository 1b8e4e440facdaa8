#include "side_panel_link.h"

#include <utility>

#include "browser_panel_link.h"
#include "device_context.h"
#include "float_wnd_mgr.h"
#include "site_store.h"

namespace {

// Read on the browser link's and the side panel's threads: the copy the token's owner publishes.
CBrowserLink::TokenView OpenToken() {
    DeviceContext::SharedToken token = DeviceContext::Instance().Shared();
    return {token.handle, std::move(token.serial)};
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
