// DuiLib: XML-skinned windows drawn by a paint manager. Include this one header.
#pragma once

#include "duilib/duilib_export.h"
#include "duilib/ui_builder.h"
#include "duilib/ui_button.h"
#include "duilib/ui_combo.h"
#include "duilib/ui_container.h"
#include "duilib/ui_control.h"
#include "duilib/ui_defs.h"
#include "duilib/ui_edit.h"
#include "duilib/ui_list.h"
#include "duilib/ui_manager.h"
#include "duilib/ui_menu_placement.h"
#include "duilib/ui_shadow.h"
#include "duilib/ui_smooth_scroll.h"
#include "duilib/ui_string.h"
#include "duilib/ui_window.h"
#include "duilib/ui_window_impl.h"
