// The common controls.
#pragma once

#include "afxwin.h"
#include "mfc/common_controls.h"
