// The window classes of NQLWidgets.dll.
#pragma once

#include "basic_window.h"
#include "basic_window_map.h"
#include "data_conver.h"
#include "menu/context_menu.h"
#include "menu/simple_menu.h"
#include "message_box.h"
#include "style_sel.h"
#include "tree_view.h"
#include "window_container.h"
