// A SCSI port for link tests: one device that records every command written to it and answers
// E1 reads from a script of raw answer frames (as the token would put them on the wire).
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "link/frame_codec.h"
#include "link/scsi_port.h"

namespace nqx::test {

struct ScsiCall {
    std::vector<uint8_t> cdb;
    std::vector<uint8_t> data;  // the bytes written (E2)
    link::ScsiForm form = link::ScsiForm::kDirect;
    link::ScsiDirection direction = link::ScsiDirection::kIn;
    uint8_t pathId = 0, targetId = 0, lun = 0;
    uint32_t timeoutSeconds = 0;
    size_t transferLength = 0;
};

struct Script {
    std::deque<std::vector<uint8_t>> answers;  // raw answer frames; an empty one makes the read fail
    std::vector<ScsiCall> calls;
    // Writes only (the frames as sent).
    std::vector<std::vector<uint8_t>> Frames() const {
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& c : calls)
            if (c.cdb[0] == 0xE2) frames.push_back(c.data);
        return frames;
    }
};

class ScriptedDevice : public link::ScsiDevice {
public:
    explicit ScriptedDevice(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    bool PassThrough(const link::ScsiRequest& request, uint32_t* transferred) override {
        ScsiCall call{{request.cdb.begin(), request.cdb.end()},
                      {},
                      request.form,
                      request.direction,
                      request.pathId,
                      request.targetId,
                      request.lun,
                      request.timeoutSeconds,
                      request.data.size()};
        if (request.direction == link::ScsiDirection::kOut)
            call.data.assign(request.data.begin(), request.data.end());
        script_->calls.push_back(call);
        if (request.cdb[0] == 0xE2) return true;
        if (request.cdb[0] == 0x12) {
            const char inquiry[] = "\x05\x80\x02\x02\x5B\0\0\0VXUSB   W7702 Norqal    1.00";
            std::copy(inquiry, inquiry + sizeof inquiry - 1, request.data.begin());
            return true;
        }
        if (request.cdb[0] != 0xE1 || script_->answers.empty()) return false;
        std::vector<uint8_t> answer = std::move(script_->answers.front());
        script_->answers.pop_front();
        if (answer.empty() || answer.size() + 2 > request.data.size()) return false;
        request.data[0] = uint8_t(answer.size() >> 8);
        request.data[1] = uint8_t(answer.size());
        std::copy(answer.begin(), answer.end(), request.data.begin() + 2);
        if (transferred) *transferred = uint32_t(answer.size() + 2);
        return true;
    }

private:
    std::shared_ptr<Script> script_;
};

class ScriptedPort : public link::ScsiPort {
public:
    std::shared_ptr<Script> script = std::make_shared<Script>();
    bool EnumerateCdromInterfaces(std::vector<std::string>* paths) override {
        paths->push_back("scripted");
        return true;
    }
    std::vector<char> ListRemovableDrives() override { return {}; }
    std::unique_ptr<link::ScsiDevice> Open(const std::string&) override {
        return std::make_unique<ScriptedDevice>(script);
    }
};

// A clear answer frame: byte 0, flags 0, 00 00, link status, length, payload, counter 0, MAC 0.
inline std::vector<uint8_t> ClearAnswer(uint8_t byte0, uint16_t linkStatus,
                                        const std::vector<uint8_t>& payload) {
    static const link::Key16 kNoIv{};
    return link::SealAnswer(byte0, linkStatus, payload, nullptr, 0, kNoIv);
}

}  // namespace nqx::test
