// The broadcaster through which the context menus announce item clicks and close each other. The
// library exports its one instantiation of the receiver templates.
#pragma once

#include "notify/context_menu_param.h"
#include "notify/observer_impl.h"
#include "widgets_export.h"

namespace DuiLib {

extern template class NQLWIDGETS_API ObserverImpl<int, ContextMenuParam>;
extern template class NQLWIDGETS_API ReceiverImpl<int, ContextMenuParam>;

using ContextMenuObserver = ObserverImpl<int, ContextMenuParam>;
using ContextMenuReceiver = ReceiverImpl<int, ContextMenuParam>;

// Lives from the library's load to its unload.
extern NQLWIDGETS_API ContextMenuObserver s_context_menu_observer;

}  // namespace DuiLib
