// The wait for the person's confirmation on the token's keys, as the token's sequence runs it: the
// token is polled until it answers anything but "still waiting". A wait that runs as a window's task
// also ends when that window no longer wants it (the person left the page, sent again, closed the
// window): the token is told to end its wait, so that the sequence is free at once for the work
// behind it, and nothing the person left is confirmed later by a key press meant for something else.
#pragma once

#include <windows.h>

#include "NQLComm.h"

// Polls with `device` every `pollMs` from the first answer on, which is `first` when the caller
// already has it (the operation's own answer), or read here when null. The token's final answer, or
// TOKEN_STATUS_KEY_CANCELLED when the wait was ended for a window that left.
TOKEN_STATUS WaitForKey(void* device, DWORD pollMs, const TOKEN_STATUS* first = nullptr);

// Ends the token's wait for its key, when it says it waits for one (a token not waiting is left as
// it is: an exit out of turn could end what it does next). True when a wait was ended.
bool EndPendingKeyWait(void* device);
