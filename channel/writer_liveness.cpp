#include "writer_liveness.h"

#include "win/handles.h"

namespace nqx::channel {

namespace {

uint64_t Value(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

uint64_t CreationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return Value(created);
}

}  // namespace

uint64_t NowFileTime() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return Value(now);
}

WriterStamp StampOfThisProcess(DWORD lifetimeMs) {
    WriterStamp stamp;
    stamp.processId = ::GetCurrentProcessId();
    stamp.processCreated = CreationTimeOf(::GetCurrentProcess());
    stamp.deadline = NowFileTime() + static_cast<uint64_t>(lifetimeMs) * 10000;
    return stamp;
}

WriterState WriterStateOf(const WriterStamp& stamp) {
    // A writer that could not read its own creation time is judged by the deadline alone.
    if (stamp.processCreated == 0) return WriterState::kUnknown;
    // Query-limited and synchronize are granted to a low-integrity tab on the user's processes.
    win::UniqueHandle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, stamp.processId));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED ? WriterState::kUnknown : WriterState::kGone;
    // A process id is reused once its process has gone: the creation time tells the two apart.
    const uint64_t created = CreationTimeOf(process.get());
    if (created == 0) return WriterState::kUnknown;
    if (created != stamp.processCreated) return WriterState::kGone;
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT ? WriterState::kAlive : WriterState::kGone;
}

bool IsOrphaned(const tagBHOFILLINFO& record, uint64_t now) {
    const std::optional<WriterStamp> stamp = ReadWriterStamp(record);
    if (!stamp || now >= stamp->deadline) return true;
    return WriterStateOf(*stamp) == WriterState::kGone;
}

}  // namespace nqx::channel
