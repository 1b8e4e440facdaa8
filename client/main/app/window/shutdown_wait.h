// Waiting, as the main window closes, for a worker to leave the lock it holds through its cloud
// calls. A cancel ends only the calls in progress: a job that was queued, or the next call of a job
// that makes several, starts after it and would run to its own time-outs (tens of seconds, a whole
// download) while the closing window waited.
#pragma once

#include <windows.h>

// Returns once `lock` was free, calling `cancel` every few milliseconds while another thread holds it.
void WaitOutCancelling(CRITICAL_SECTION* lock, void (*cancel)());
