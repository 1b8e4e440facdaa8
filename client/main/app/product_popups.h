// Closing the client's own popups when the token goes away.
#pragma once

// Closes this process's DuiLib popups (class names beginning with "PopupMsg_") and its dialogs
// titled "Norqix弹出对话框", top-level windows and their children; returns how many were asked
// to close. Another program's windows are never touched, even one running a program of the same
// name.
int CloseProductPopups();
