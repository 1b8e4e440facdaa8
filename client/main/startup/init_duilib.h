// Prepares DuiLib for the client's windows and records in the connection file that the client
// runs. Called once by the first instance's start-up, before the main window exists.
#pragma once

// DuiLib's instance and resource module become the program itself (skins are read beside it),
// window shadows are registered, and "NQXConnection.ini" gets CONNECTION/NQXPath and the client's
// entries with the connected value 1. Sets no resource path: each window sets its own.
void InitDuiLib();
