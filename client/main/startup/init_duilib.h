// Prepares DuiLib for the client's windows and records in the connection file that the client
// runs. Called once by the first instance's start-up, before the main window exists.
#pragma once

// DuiLib's instance and resource module become the program itself (skins are read beside it),
// window shadows are registered, and "NQXConnection.ini" gets CONNECTION/NQXPath and the client's
// entries with the connected value 1. Sets no resource path: each window sets its own.
// The same as StartDuiLib followed by RecordClientStarted.
void InitDuiLib();

// The DuiLib half: what DuiLib's windows need before the first of them is made.
void StartDuiLib();
// The connection-file half: CONNECTION/NQXPath and the client's entries with the connected value
// 1. Nothing reads the file while the client starts, so the program writes it once its window is
// drawn (two file replaces a cold start need not wait for); it comes before the exit's value 0.
void RecordClientStarted();
