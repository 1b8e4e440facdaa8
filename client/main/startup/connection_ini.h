// The client's entries of "NQXConnection.ini" in the data folder, written for programs outside the
// client that want to know whether it runs and where it and its data live.
#pragma once

#include <windows.h>

// Writes CONNECTION/IsDisconnect (the value as decimal text: 1 while the client runs, 0 once it
// has ended), CONNECTION/UserPath (the data folder) and APPPATH/NQXPath (the program's folder).
// Other sections and keys of the file stay; a write that fails is ignored.
void WriteConnectionIni(BYTE connected);
