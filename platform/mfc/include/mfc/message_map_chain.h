// Chaining a member's message map into its owner's: a window made of handler objects (each a
// CCmdTarget with a map of its own for one concern) hands each message to them in the order its
// map names them.
//
//   BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
//   ON_WM_PAINT()
//   CHAIN_MSG_MAP_MEMBER(m_timers)   // the member's map, then the entries after it
//   END_MESSAGE_MAP()
#pragma once

#include "mfc/message_map.h"
#include "mfc/object.h"

// The member's map answers first among the entries after it; what it does not handle goes on.
#define CHAIN_MSG_MAP_MEMBER(member) \
    if (static_cast<CCmdTarget&>(member).OnWndMsg(message, wParam, lParam, pResult)) return TRUE;
