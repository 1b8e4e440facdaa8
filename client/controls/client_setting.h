// The client settings record, filled once at start-up from "res\setting.json"; the controls read
// their theme (font size, colours) from it and never write it. Defined by the client's start-up.
#pragma once

#include "NQLComm.h"

extern tagCLIENTSETTING g_clientSetting;
