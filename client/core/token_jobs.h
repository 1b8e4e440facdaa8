// The token jobs of the job protocol (backup, restore, the password book and the notes): each is one
// NQLComm call on the token's sequence, with the handle open when it was queued; the reply carries
// NQLComm's status.
#pragma once

#include <memory>

#include "job_queue.h"

class DeviceContext;

// Queues the token job `job` (a WM_JOB_* number of the token's table) for the record; false (and the
// record deleted) when the job is not a token job or could not be queued (QueueJob).
bool QueueTokenJob(DeviceContext& device, UINT job, std::unique_ptr<tagDOWNLOAD_MSG> record);
