// The window classes of NQLWidgets.dll.
#pragma once

#include "basic_window.h"
#include "basic_window_map.h"
#include "data_conver.h"
#include "window_container.h"
