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

struct LinkDevice {
    std::unique_ptr<ScsiDevice> scsi;
    std::string path;
};

struct TokenLink::State {
    struct Slot {
        DeviceHandle device = nullptr;
        bool secure = false;
        Key16 key{};
    };

    std::shared_ptr<ScsiPort> port;
    // Guards the tables below for the moment of a read or write; the machine-wide mutexes order
    // the exchanges themselves.
    std::mutex tableMutex;
    std::map<DeviceHandle, std::shared_ptr<LinkDevice>> devices;
    Slot slots[8];
    uint32_t counter = 0;
    int fragmentSequence = 1;

    ScsiPort* Port();
    std::shared_ptr<LinkDevice> Find(DeviceHandle handle);
    DeviceHandle Register(std::unique_ptr<ScsiDevice> scsi, const std::string& path);
    void Unregister(DeviceHandle handle);
    Slot SlotCopy(int index);
    int SlotIndexOf(DeviceHandle handle);

    bool WriteFrame(LinkDevice& device, std::span<const uint8_t> frame);
    bool ReadAnswer(LinkDevice& device, std::vector<uint8_t>* answer);
    LinkResult ExchangeOnce(LinkDevice& device, std::span<const uint8_t> plain, bool protect,
                            const Key16& key, std::vector<uint8_t>* answer);
    LinkResult ExchangeWithContinuations(LinkDevice& device, std::vector<uint8_t> plain, bool protect,
                                         const Key16& key, uint8_t mtype, std::vector<uint8_t>* result);
};

}  // namespace nqx::link
