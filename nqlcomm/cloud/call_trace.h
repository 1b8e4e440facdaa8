// Where a cloud call spends its time, for the cloud benchmark: with NQX_CLOUD_TRACE naming a file,
// the steps of each call are timed and every 256 calls one line with each step's median over them
// (microseconds) is appended to the file. Without it a mark costs one cached check.
#pragma once

namespace nqlcomm::cloud {

enum class CallStep {
    kEncode,   // the request checked against the table and written as JSON
    kPrepare,  // the connection found, the request's state and handle made
    kNetwork,  // sent, until the answer's head and first piece are in
    kAnswer,   // the head checked, the body read
    kClose,    // the request's handle closed, its state let go
    kDecode,   // the answer parsed and checked against the table
};

// Starts timing a call on this thread; a call started before and not ended is dropped.
void BeginCallTrace();
// The time since the last mark (or the start) goes to step.
void MarkCallStep(CallStep step);
// Ends the call on this thread and counts its steps.
void EndCallTrace();

}  // namespace nqlcomm::cloud
