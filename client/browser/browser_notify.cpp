/*
 * Holds the single definition of the client-ready flag, which starts false.
 */
#include "browser_notify.h"

std::atomic<bool> g_bClientReady{false};
