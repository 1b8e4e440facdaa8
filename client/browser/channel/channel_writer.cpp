#include "channel_writer.h"

#include <cstring>

namespace nqx::channel {

ChannelWriter::ChannelWriter(DWORD wipeAfterMs) : wipeAfterMs_(wipeAfterMs) {}

ChannelWriter::~ChannelWriter() {
    std::lock_guard guard(lock_);
    CancelWipeTimer();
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
    if (generation != generation_.load()) return;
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
