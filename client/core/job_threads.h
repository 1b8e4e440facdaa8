// The client's three sequences, by the names the job protocol gives them. Each runs its jobs one at
// a time in arrival order; the three run in parallel.
#pragma once

#include "threading/job_queue_thread.h"

// The token's: every token operation, in order (owned by DeviceContext).
class CDownloadCommandThread final : public JobQueueThread {};
// The cloud's: version check and heartbeat.
class CDownloadClientThread final : public JobQueueThread {};
// The firmware list and the firmware download (the upgrade itself is the token's).
class CDownloadOtherThread final : public JobQueueThread {};
