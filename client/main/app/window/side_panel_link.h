// The side panel's link to the browser in the client: the process's browser link and site store,
// over the token the main window has open.
#pragma once

class PanelLink;

// Names the client's link as the side panel's, before any panel thread can ask for it.
void InstallSidePanelLink();

// The client's link, made on first call (in practice by the panel's thread, once the quick-login
// lists are loaded, so that the browser link reads the newest recommended list); it lives until the
// process ends, since the panel's thread may still use it then.
PanelLink* ClientPanelLink();
