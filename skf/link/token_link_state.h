// Inside TokenLink: the open devices, the slot table, the frame counter and the fragment
// sequence. Private to the link's sources.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/frame_codec.h"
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

struct LinkDevice {
    std::unique_ptr<ScsiDevice> scsi;
    std::string path;
    std::string exchangeMutex;  // ExchangeMutexName(path)
    SlotChannel channel;        // guarded by TokenLink::State::tableMutex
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
