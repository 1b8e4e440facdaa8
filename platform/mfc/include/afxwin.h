// Our MFC-compatible class library: application, windows, dialogs, controls, GDI and strings.
#pragma once

#include <windows.h>

#include "mfc/object.h"
#include "mfc/message_map.h"
#include "mfc/cstring.h"
#include "mfc/geometry.h"
#include "mfc/gdi.h"
#include "mfc/dc.h"
#include "mfc/wnd.h"
#include "mfc/controls.h"
#include "mfc/dialog.h"
#include "mfc/thread.h"
#include "mfc/app.h"
