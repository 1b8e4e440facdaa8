// The client's end of the browser channel: publishes fill requests and takes the credentials back
// out of the shared record once a short time has passed, so they do not wait there for the next
// request. A writer also withdraws its request when it is destroyed and when the process ends
// (every live writer: at exit and on abort), since a tab that still holds the mapping would
// otherwise keep the clear password readable after the client has gone. What a process cannot do
// at its end (ExitProcess, a crash, TerminateProcess) the readers do: the record names its writer
// and a deadline, and every tab wipes a record whose writer has gone.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "browser_channel.h"
#include "channel_objects.h"

namespace nqx::channel {

class ChannelWriter {
public:
    // How long a peer may hold a mutex before a publish gives up.
    static constexpr DWORD kLockTimeoutMs = 2000;
    static constexpr DWORD kDefaultWipeAfterMs = 8000;

    explicit ChannelWriter(DWORD wipeAfterMs = kDefaultWipeAfterMs);
    ChannelWriter(const ChannelWriter&) = delete;
    ChannelWriter& operator=(const ChannelWriter&) = delete;
    ~ChannelWriter();

    // Opens or creates the four objects; those already open are kept. True when all four are open.
    bool Open();

    // Writes the fill record, then the command that announces it. False (and nothing announced)
    // when an object is missing or a peer holds a mutex too long.
    bool Publish(const tagBHOFILLINFO& fill, const tagBHOCOMMAND& command);

    // Zeroes user name and password in the shared record now and withdraws a request no tab has
    // taken (the panel hidden or closed, the chooser cancelled, the writer going). Nothing happens
    // when this writer never published: the record may be another writer's.
    void WipeSharedCredentials();

    // Withdraws the requests of every writer of this process without waiting for any of its locks.
    static void WithdrawAllAbruptly();

private:
    static void CALLBACK OnWipeTimer(void* self, BOOLEAN);
    static void WithdrawAllAtExit();
    void CancelWipeTimer();
    void WipeIfStillGeneration(uint64_t generation);

    DWORD wipeAfterMs_;
    std::mutex lock_;  // one publish at a time; guards the handles and the timer
    win::UniqueHandle cmdMutex_, fillMutex_, cmdMapping_, fillMapping_;
    ChannelView cmdView_, fillView_;
    HANDLE wipeTimer_ = nullptr;
    std::atomic<uint64_t> generation_{0};
};

}  // namespace nqx::channel
