// Inside TokenLink: the open devices, the slot table, the frame counter and the fragment
// sequence. Private to the link's sources.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_codec.h"
#include "link/machine_mutex.h"
#include "link/token_link.h"

namespace nqx::link {

// The channel a device holds: the slot the token assigned, whether its frames are protected, and
// the session key. Kept with the device rather than in one table indexed by slot, so that two
// tokens that assign the same slot number both keep their channels.
struct SlotChannel {
    int slot = -1;  // -1: no channel; frames go on slot 0 in the clear
    bool secure = false;
    Key16 key{};
};

// One call on a device handle at a time: the frames of one request, the pieces of its long answer
// and the two APDUs of a MAC-protected exchange stay together, since the token keeps the rest of an
// answer and a prompt for the handle rather than for a thread. The thread holding it may take it
// again (a MAC exchange is made of APDU exchanges); it is let go entirely only while the token
// waits for its user, so that a PIN typed on the token holds up no other thread.
class DeviceCallLock {
public:
    void Lock();
    void Unlock();
    // Lets go of every level the calling thread holds for `wait`, then takes them back.
    template <class Wait>
    void ReleasedDuring(Wait&& wait) {
        const int depth = LetGo();
        wait();
        TakeBack(depth);
    }

private:
    int LetGo();
    void TakeBack(int depth);

    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

struct LinkDevice {
    std::unique_ptr<ScsiDevice> scsi;
    std::string path;
    std::string exchangeMutex;  // ExchangeMutexName(path)
    SlotChannel channel;        // guarded by TokenLink::State::tableMutex
    DeviceCallLock call;
    // The exchange mutex held from a command's challenge to the command it seeds, so that no other
    // handle or program draws the token's one challenge in between. Touched only by the holder of
    // `call`, and let go before the token waits for its user.
    std::unique_ptr<MachineMutexLock> challengeHold;
};

// Holds a device's call lock for a scope, and the device with it: a disconnect on another thread
// meanwhile frees nothing this call still uses.
class DeviceCall {
public:
    explicit DeviceCall(std::shared_ptr<LinkDevice> device) : device_(std::move(device)) {
        device_->call.Lock();
    }
    ~DeviceCall() { device_->call.Unlock(); }
    DeviceCall(const DeviceCall&) = delete;
    DeviceCall& operator=(const DeviceCall&) = delete;

    LinkDevice& device() const { return *device_; }

private:
    std::shared_ptr<LinkDevice> device_;
};

struct TokenLink::State {
    std::shared_ptr<ScsiPort> port;
    // Guards the tables below for the moment of a read or write; the named mutexes (one per
    // device for the exchanges, one for channel set-up) order the exchanges themselves.
    std::mutex tableMutex;
    std::map<DeviceHandle, std::shared_ptr<LinkDevice>> devices;
    uint32_t counter = 0;
    int fragmentSequence = 1;

    ScsiPort* Port();
    std::shared_ptr<LinkDevice> Find(DeviceHandle handle);
    // Holds the device's call lock for a scope; null for a handle that is not open.
    std::unique_ptr<DeviceCall> CallOn(DeviceHandle handle);
    DeviceHandle Register(std::unique_ptr<ScsiDevice> scsi, const std::string& path);
    void Unregister(DeviceHandle handle);
    SlotChannel ChannelOf(DeviceHandle handle);
    void SetChannel(DeviceHandle handle, const SlotChannel& channel);

    bool WriteFrame(LinkDevice& device, std::span<const uint8_t> frame);
    bool ReadAnswer(LinkDevice& device, std::vector<uint8_t>* answer);
    LinkResult ExchangeOnce(LinkDevice& device, std::span<const uint8_t> plain, bool protect,
                            const Key16& key, std::vector<uint8_t>* answer);
    LinkResult ExchangeWithContinuations(LinkDevice& device, std::vector<uint8_t> plain, bool protect,
                                         const Key16& key, uint8_t mtype, uint8_t cla,
                                         std::vector<uint8_t>* result);
    std::vector<uint8_t> FrameFor(DeviceHandle handle, uint8_t mtype, uint16_t kind,
                                  std::span<const uint8_t> payload);
};

}  // namespace nqx::link
