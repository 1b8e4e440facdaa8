#include "notify/context_menu_observer.h"

namespace DuiLib {

// Exported through the declarations in the header.
template class ObserverImpl<int, ContextMenuParam>;
template class ReceiverImpl<int, ContextMenuParam>;

ContextMenuObserver s_context_menu_observer;

}  // namespace DuiLib
