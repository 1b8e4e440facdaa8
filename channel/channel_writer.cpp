#include "channel_writer.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "writer_liveness.h"

namespace nqx::channel {

namespace {

// The writers alive in this process, for the withdrawal at exit. Never destroyed: the exit
// handler may run after other static objects are gone.
std::mutex& LiveWritersLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}
std::vector<ChannelWriter*>& LiveWriters() {
    static std::vector<ChannelWriter*>* const writers = new std::vector<ChannelWriter*>;
    return *writers;
}

// std::abort: withdraw, then let the abort go on as it would have.
void OnAbortSignal(int) {
    ChannelWriter::WithdrawAllAbruptly();
    std::signal(SIGABRT, SIG_DFL);
}

}  // namespace

ChannelWriter::ChannelWriter(DWORD wipeAfterMs) : wipeAfterMs_(wipeAfterMs) {
    static const bool registered = std::atexit(&ChannelWriter::WithdrawAllAtExit) == 0 &&
                                   std::signal(SIGABRT, &OnAbortSignal) != SIG_ERR;
    if (!registered) ::OutputDebugStringW(L"ChannelWriter: no withdrawal at exit\n");
    std::lock_guard hold(LiveWritersLock());
    LiveWriters().push_back(this);
}

ChannelWriter::~ChannelWriter() {
    {
        std::lock_guard hold(LiveWritersLock());
        auto& writers = LiveWriters();
        writers.erase(std::remove(writers.begin(), writers.end(), this), writers.end());
    }
    WipeSharedCredentials();
}

// The normal end of the process (exit, a return from main): the credentials of every writer still
// alive leave the shared record, whoever else holds it open.
void ChannelWriter::WithdrawAllAtExit() {
    std::lock_guard hold(LiveWritersLock());
    for (ChannelWriter* writer : LiveWriters()) writer->WipeSharedCredentials();
}

// The process is ending without its exit handlers (abort): another thread may be stopped holding a
// lock, so nothing here waits for one of this process's locks.
void ChannelWriter::WithdrawAllAbruptly() {
    std::unique_lock hold(LiveWritersLock(), std::try_to_lock);
    if (!hold) return;
    for (ChannelWriter* writer : LiveWriters()) {
        std::unique_lock writing(writer->lock_, std::try_to_lock);
        if (writing) writer->WipeIfStillGeneration(writer->generation_.load());
    }
}

bool ChannelWriter::Open() {
    std::lock_guard guard(lock_);
    if (!cmdMutex_) cmdMutex_ = OpenChannelMutex(BHO_CMD_MUTEX);
    if (!fillMutex_) fillMutex_ = OpenChannelMutex(BHO_FILL_MUTEX);
    if (!cmdMapping_) cmdMapping_ = OpenChannelMapping(BHO_CMD_MAPPING, sizeof(tagBHOCOMMAND));
    if (!fillMapping_) fillMapping_ = OpenChannelMapping(BHO_FILL_MAPPING, sizeof(tagBHOFILLINFO));
    return cmdMutex_ && fillMutex_ && cmdMapping_ && fillMapping_;
}

bool ChannelWriter::Publish(const tagBHOFILLINFO& fill, const tagBHOCOMMAND& command) {
    std::lock_guard guard(lock_);
    CancelWipeTimer();
    ++generation_;
    {
        ChannelLock locked(fillMutex_.get(), kLockTimeoutMs);
        auto* shared =
            static_cast<tagBHOFILLINFO*>(fillView_.Get(fillMapping_.get(), sizeof(tagBHOFILLINFO)));
        if (!locked || !shared) return false;
        std::memcpy(shared, &fill, sizeof(fill));
        // Readers wipe the record once this process has gone or the deadline has passed.
        PutWriterStamp(*shared, StampOfThisProcess(wipeAfterMs_));
    }
    bool announced = false;
    {
        ChannelLock locked(cmdMutex_.get(), kLockTimeoutMs);
        auto* shared = static_cast<tagBHOCOMMAND*>(cmdView_.Get(cmdMapping_.get(), sizeof(tagBHOCOMMAND)));
        if (locked && shared) {
            std::memcpy(shared, &command, sizeof(command));
            announced = true;
        }
    }
    if (!announced) {
        // Nothing announces this record; an older announcement must not hand it out either.
        ChannelLock locked(fillMutex_.get(), kLockTimeoutMs);
        auto* shared =
            static_cast<tagBHOFILLINFO*>(fillView_.Get(fillMapping_.get(), sizeof(tagBHOFILLINFO)));
        if (locked && shared) WipeRecord(*shared);
        return false;
    }
    // Timer callbacks run on the pool; the generation tells a stale one to leave a newer request.
    ::CreateTimerQueueTimer(&wipeTimer_, nullptr, &ChannelWriter::OnWipeTimer, this, wipeAfterMs_, 0,
                            WT_EXECUTEONLYONCE);
    return true;
}

void ChannelWriter::WipeSharedCredentials() {
    std::lock_guard guard(lock_);
    CancelWipeTimer();
    WipeIfStillGeneration(generation_.load());
}

void CALLBACK ChannelWriter::OnWipeTimer(void* self, BOOLEAN) {
    auto* writer = static_cast<ChannelWriter*>(self);
    writer->WipeIfStillGeneration(writer->generation_.load());
}

void ChannelWriter::CancelWipeTimer() {
    if (!wipeTimer_) return;
    // Waits for a callback that is running, so none outlives the writer.
    ::DeleteTimerQueueTimer(nullptr, wipeTimer_, INVALID_HANDLE_VALUE);
    wipeTimer_ = nullptr;
}

void ChannelWriter::WipeIfStillGeneration(uint64_t generation) {
    if (generation == 0 || generation != generation_.load()) return;
    {
        ChannelLock locked(fillMutex_.get(), kLockTimeoutMs);
        auto* shared =
            static_cast<tagBHOFILLINFO*>(fillView_.Get(fillMapping_.get(), sizeof(tagBHOFILLINFO)));
        if (locked && shared) WipeCredentials(*shared);
    }
    // A request nobody took in time is withdrawn, so a tab opened later does not act on it.
    ChannelLock locked(cmdMutex_.get(), kLockTimeoutMs);
    auto* command = static_cast<tagBHOCOMMAND*>(cmdView_.Get(cmdMapping_.get(), sizeof(tagBHOCOMMAND)));
    if (locked && command && command->nCode == FILL_CODE_REQUEST) command->nCode = FILL_CODE_IDLE;
}

}  // namespace nqx::channel
