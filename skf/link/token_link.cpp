// Discovery, the frame exchange and the device registry of the token link. The secure channel is
// in secure_channel.cpp and the APDU exchange in apdu_exchange.cpp.
#include "link/token_link.h"

#include <array>
#include <chrono>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "link/frame_codec.h"
#include "link/link_log.h"
#include "link/link_settings.h"
#include "link/machine_mutex.h"
#include "link/token_link_state.h"

namespace nqx::link {

namespace {

// Bounds on the reassembly of a long answer: a token that keeps announcing more data is cut off.
constexpr size_t kMaxContinuations = 64;
constexpr size_t kMaxGatheredAnswer = 64 * 1024;

// MTYPEs whose answers are APDU-style (60 L data SW) and may come in continuation pieces.
bool HasApduAnswers(uint8_t mtype) {
    return mtype == kMtypeDevice || mtype == kMtypeApplication || mtype == kMtypeGeneral;
}

// The command header the log shows after the link header: the 8-byte APDU header for MTYPE 5,
// CLA..length (6 bytes) otherwise.
std::span<const uint8_t> LoggedCommandHeader(uint8_t mtype, std::span<const uint8_t> payload) {
    const size_t n = mtype == kMtypeApplication ? 8 : 6;
    return payload.first(std::min(n, payload.size()));
}

// Parses "61 L data SW" (L one byte, or two with the top bit set); false when it does not add up.
bool ParseContinuationPiece(std::span<const uint8_t> payload, std::span<const uint8_t>* data) {
    ByteReader r(payload);
    uint8_t tag = 0, first = 0;
    if (!r.ReadU8(&tag) || tag != 0x61 || !r.ReadU8(&first)) return false;
    size_t length = first;
    if (first & 0x80) {
        uint8_t second = 0;
        if (!r.ReadU8(&second)) return false;
        length = size_t(first & 0x7F) << 8 | second;
    }
    return r.ReadBytes(length, data) && r.remaining() == 2;
}

}  // namespace

TokenLink::TokenLink(std::shared_ptr<ScsiPort> port) : state_(std::make_unique<State>()) {
    state_->port = std::move(port);
}

TokenLink::~TokenLink() = default;

TokenLink& TokenLink::Process() {
    static TokenLink link;
    return link;
}

void TokenLink::SetLogEnabled(bool on) {
    SetLinkLogEnabled(on);
}

bool TokenLink::LogEnabled() {
    return LinkLogEnabled();
}

ScsiPort* TokenLink::State::Port() {
    return port ? port.get() : CurrentScsiPort();
}

std::shared_ptr<LinkDevice> TokenLink::State::Find(DeviceHandle handle) {
    std::lock_guard lock(tableMutex);
    auto it = devices.find(handle);
    return it == devices.end() ? nullptr : it->second;
}

DeviceHandle TokenLink::State::Register(std::unique_ptr<ScsiDevice> scsi, const std::string& path) {
    auto device = std::make_shared<LinkDevice>();
    device->scsi = std::move(scsi);
    device->path = path;
    std::lock_guard lock(tableMutex);
    devices[device.get()] = device;
    return device.get();
}

void TokenLink::State::Unregister(DeviceHandle handle) {
    std::lock_guard lock(tableMutex);
    devices.erase(handle);
}

SlotChannel TokenLink::State::ChannelOf(DeviceHandle handle) {
    std::lock_guard lock(tableMutex);
    auto it = devices.find(handle);
    return it == devices.end() ? SlotChannel{} : it->second->channel;
}

void TokenLink::State::SetChannel(DeviceHandle handle, const SlotChannel& channel) {
    std::lock_guard lock(tableMutex);
    auto it = devices.find(handle);
    if (it != devices.end()) it->second->channel = channel;
}

bool TokenLink::IsOpen(DeviceHandle device) {
    return state_->Find(device) != nullptr;
}

int TokenLink::SlotOf(DeviceHandle device) {
    return state_->ChannelOf(device).slot;
}

uint32_t TokenLink::NextFrameCounter() {
    std::lock_guard lock(state_->tableMutex);
    return state_->counter;
}

// --- Discovery -----------------------------------------------------------------------------

int TokenLink::InquireInterface(ScsiDevice& device) {
    uint8_t data[192] = {};
    const auto cdb = InquiryCdb(0xC0);
    ScsiRequest request;
    request.form = ScsiForm::kBuffered;
    request.pathId = 1;
    request.targetId = 1;
    request.cdb = cdb;
    request.direction = ScsiDirection::kIn;
    request.data = data;
    request.timeoutSeconds = 1;
    if (!device.PassThrough(request, nullptr)) {
        if (LinkLogEnabled()) WriteLinkLog("DeviceIoControl: (INQUIRY) failed. " + LocalTimestamp() + "\r\n");
        return 2;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 8), sizeof data - 8);
    const std::string_view fromVendor = text.substr(0, text.find('\0'));
    return fromVendor.starts_with("VXUSB") && fromVendor.find("W7702") != std::string_view::npos ? 1 : 0;
}

std::vector<std::string> TokenLink::EnumerateTokens() {
    std::vector<std::string> tokens;
    ScsiPort* port = state_->Port();
    std::vector<std::string> paths;
    if (!port || !port->EnumerateCdromInterfaces(&paths)) return tokens;
    for (const std::string& path : paths) {
        std::unique_ptr<ScsiDevice> device = port->Open(path);
        if (!device) continue;
        if (InquireInterface(*device) == 1 && tokens.size() < 16) tokens.push_back(path);
    }
    return tokens;
}

// --- Frame exchange ------------------------------------------------------------------------

bool TokenLink::State::WriteFrame(LinkDevice& device, std::span<const uint8_t> frame) {
    uint8_t buffer[kMaxRequestFrame] = {};
    if (frame.size() > sizeof buffer) return false;
    std::memcpy(buffer, frame.data(), frame.size());
    const size_t sent = std::max(frame.size(), kMinRequestSend);
    const auto cdb = WriteFrameCdb(uint16_t(sent));
    ScsiRequest request;
    request.cdb = cdb;
    request.direction = ScsiDirection::kOut;
    request.data = {buffer, sent};
    request.timeoutSeconds = kScsiTimeoutSeconds;
    return device.scsi->PassThrough(request, nullptr);
}

bool TokenLink::State::ReadAnswer(LinkDevice& device, std::vector<uint8_t>* answer) {
    std::array<uint8_t, kReadBufferSize> buffer{};
    const auto cdb = ReadAnswerCdb();
    ScsiRequest request;
    request.cdb = cdb;
    request.direction = ScsiDirection::kIn;
    request.data = buffer;
    request.timeoutSeconds = kScsiTimeoutSeconds;
    if (!device.scsi->PassThrough(request, nullptr)) return false;
    const size_t length = size_t(buffer[0]) << 8 | buffer[1];
    if (length > kMaxAnswerFrame) return false;
    answer->assign(buffer.begin() + 2, buffer.begin() + 2 + ptrdiff_t(length));
    return true;
}

// One request piece on the wire and its answer, unprotected. Returns kOk with the answer's
// header and payload (without counter and MAC).
LinkResult TokenLink::State::ExchangeOnce(LinkDevice& device, std::span<const uint8_t> plain, bool protect,
                                          const Key16& key, std::vector<uint8_t>* answer) {
    uint32_t counterValue;
    {
        std::lock_guard lock(tableMutex);
        counterValue = counter++;
    }
    const Key16& iv = CurrentLinkSettings().frameMacIv;
    const std::vector<uint8_t> sealed = SealRequest(plain, protect ? &key : nullptr, counterValue, iv);
    if (sealed.size() > kMaxRequestFrame) return LinkResult::kBadRequest;

    const bool log = LinkLogEnabled();
    const auto started = std::chrono::steady_clock::now();
    if (log) {
        const uint8_t mtype = MtypeOf(plain[0]);
        const auto payload = plain.subspan(kRequestHeaderSize);
        std::vector<uint8_t> headers(sealed.begin(), sealed.begin() + kRequestHeaderSize);
        const auto command = LoggedCommandHeader(mtype, payload);
        headers.insert(headers.end(), command.begin(), command.end());
        const uint8_t p[4] = {
            payload.size() > 0 ? payload[0] : uint8_t(0), payload.size() > 1 ? payload[1] : uint8_t(0),
            payload.size() > 2 ? payload[2] : uint8_t(0), payload.size() > 3 ? payload[3] : uint8_t(0)};
        WriteLinkLog("W:============================================= " + LocalTimestamp() + "\r\n" +
                     DescribeCommand(mtype, p[0], p[1], p[2], p[3]) + FormatHexDump(headers));
    }

    std::vector<uint8_t> raw;
    const bool ok = WriteFrame(device, sealed) && ReadAnswer(device, &raw);
    if (log) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::string text =
            "R:============================================= " + std::to_string(ms.count()) + " ms\r\n";
        text += ok && raw.size() >= kAnswerHeaderSize ? FormatHexDump({raw.data(), kAnswerHeaderSize})
                                                      : "通讯失败\r\n";
        WriteLinkLog(text + "\r\n");
    }
    if (!ok || raw.size() < kMinAnswerFrame) return LinkResult::kNoAnswer;

    ByteReader r(raw);
    std::span<const uint8_t> header;
    uint16_t payloadLength = 0;
    r.ReadBytes(kAnswerHeaderSize, &header);
    ByteReader(header.subspan(6)).ReadU16Be(&payloadLength);
    const bool answerProtected = (raw[1] & kFlagProtected) != 0;
    std::vector<uint8_t> payload;
    if (protect) {
        // A clear answer to a protected request could come from anyone: refuse it.
        if (!answerProtected) return LinkResult::kBadMac;
        const uint32_t mac = ComputeFrameMac(key, {raw.data(), raw.size() - 4}, iv);
        const size_t end = raw.size();
        const uint32_t got = uint32_t(raw[end - 4]) << 24 | uint32_t(raw[end - 3]) << 16 |
                             uint32_t(raw[end - 2]) << 8 | raw[end - 1];
        if (mac != got) return LinkResult::kBadMac;
        if (!OpenPayload(key, {raw.data() + kAnswerHeaderSize, raw.size() - kAnswerHeaderSize - kTrailerSize},
                         payloadLength, &payload))
            return LinkResult::kBadMac;
    } else {
        std::span<const uint8_t> clear;
        if (payloadLength > raw.size() - kAnswerHeaderSize - kTrailerSize ||
            !r.ReadBytes(payloadLength, &clear))
            return LinkResult::kNoAnswer;
        payload.assign(clear.begin(), clear.end());
    }
    answer->assign(header.begin(), header.end());
    answer->insert(answer->end(), payload.begin(), payload.end());
    return LinkResult::kOk;
}

// One request (a whole frame or one fragment) with the reassembly of a long answer.
LinkResult TokenLink::State::ExchangeWithContinuations(LinkDevice& device, std::vector<uint8_t> plain,
                                                       bool protect, const Key16& key, uint8_t mtype,
                                                       std::vector<uint8_t>* result) {
    std::vector<uint8_t> gathered;
    for (size_t round = 0;; ++round) {
        std::vector<uint8_t> answer;
        const LinkResult r = ExchangeOnce(device, plain, protect, key, &answer);
        if (r != LinkResult::kOk) return r;
        const uint16_t linkStatus = uint16_t(answer[4] << 8 | answer[5]);
        if (linkStatus != kLinkStatusOk) {
            *result = std::move(answer);
            return LinkResult::kOk;
        }
        const std::span<const uint8_t> payload(answer.data() + kAnswerHeaderSize,
                                               answer.size() - kAnswerHeaderSize);
        const bool apduStyle = HasApduAnswers(mtype);
        const bool more = apduStyle && payload.size() >= 2 && payload[payload.size() - 2] == 0x61 &&
                          payload[payload.size() - 1] == 0x00 &&
                          !(mtype != kMtypeApplication && payload[0] != 0x61);
        std::span<const uint8_t> data;
        if (more) {
            if (!ParseContinuationPiece(payload, &data)) return LinkResult::kBadContinuation;
            if (gathered.empty()) gathered.assign(answer.begin(), answer.begin() + kAnswerHeaderSize);
            gathered.insert(gathered.end(), data.begin(), data.end());
            if (round + 1 >= kMaxContinuations || gathered.size() > kMaxGatheredAnswer)
                return LinkResult::kBadContinuation;
            if (plain.size() > 7 && (plain[2] << 8 | plain[3]) != kKindFragmented) {
                plain[7] = kInsGetResponse;
            } else {
                // A fragmented request asks for the rest with a plain command frame.
                const uint8_t cla = plain.size() > 6 ? plain[6] : 0;
                plain = {plain[0], plain[1], 0, 0, 0, 6, cla, kInsGetResponse, 0, 0, 0, 0};
            }
            continue;
        }
        if (gathered.empty()) {
            *result = std::move(answer);
            return LinkResult::kOk;
        }
        if (!ParseContinuationPiece(payload, &data)) return LinkResult::kBadContinuation;
        gathered.insert(gathered.end(), data.begin(), data.end());
        gathered.insert(gathered.end(), payload.end() - 2, payload.end());
        if (gathered.size() - kAnswerHeaderSize > 0xFFFF) return LinkResult::kBadContinuation;
        const uint16_t size = uint16_t(gathered.size() - kAnswerHeaderSize);
        gathered[6] = uint8_t(size >> 8);
        gathered[7] = uint8_t(size);
        *result = std::move(gathered);
        return LinkResult::kOk;
    }
}

LinkResult TokenLink::ExchangeFrame(DeviceHandle handle, std::span<const uint8_t> frame,
                                    std::vector<uint8_t>* answer) {
    answer->clear();
    std::shared_ptr<LinkDevice> device = state_->Find(handle);
    if (!device) return LinkResult::kUnknownDevice;
    ByteReader r(frame);
    uint8_t byte0 = 0, flags = 0;
    uint16_t kind = 0;
    ByteReader payload;
    if (!r.ReadU8(&byte0) || !r.ReadU8(&flags) || !r.ReadU16Be(&kind) || !r.ReadU16BePrefixed(&payload) ||
        !r.empty())
        return LinkResult::kBadRequest;
    const uint8_t mtype = MtypeOf(byte0);
    const auto bytes = payload.rest();
    const uint8_t cla = bytes.size() > 0 ? bytes[0] : 0;
    const uint8_t ins = bytes.size() > 1 ? bytes[1] : 0;

    auto lock = AcquireMachineMutex(kExchangeMutexName);
    if (!lock) return LinkResult::kNoMutex;

    int sequence;
    {
        std::lock_guard tableLock(state_->tableMutex);
        state_->fragmentSequence = state_->fragmentSequence % 15 + 1;
        sequence = state_->fragmentSequence;
    }
    const SlotChannel slot = state_->ChannelOf(handle);
    const bool slotSecure = slot.slot == SlotOfByte(byte0) && slot.secure;
    const bool protect = IsProtectedFrame(flags & kFlagProtected, mtype, cla, ins, slotSecure);

    if (kind != kKindFragmented) {
        return state_->ExchangeWithContinuations(*device, std::vector<uint8_t>(frame.begin(), frame.end()),
                                                 protect, slot.key, mtype, answer);
    }
    const size_t pieces = (bytes.size() + kFragmentDataMax - 1) / kFragmentDataMax;
    if (pieces == 0 || pieces > kMaxFragments) return LinkResult::kBadRequest;
    for (size_t i = 0; i < pieces; ++i) {
        const auto piece = bytes.subspan(i * kFragmentDataMax,
                                         std::min(kFragmentDataMax, bytes.size() - i * kFragmentDataMax));
        const std::vector<uint8_t> fragment =
            BuildFragment(frame.first<4>(), FragmentControl(int(i), int(pieces), sequence), piece);
        const LinkResult r =
            state_->ExchangeWithContinuations(*device, fragment, protect, slot.key, mtype, answer);
        if (r != LinkResult::kOk) {
            answer->clear();
            return r;
        }
        const bool last = i + 1 == pieces;
        if (!last &&
            (answer->size() < kAnswerHeaderSize || ((*answer)[4] << 8 | (*answer)[5]) != kLinkStatusOk))
            return LinkResult::kOk;  // the token refused a piece: its answer is the result
    }
    return LinkResult::kOk;
}

LinkResult TokenLink::TransmitFrame(DeviceHandle handle, std::span<const uint8_t> apdu,
                                    std::vector<uint8_t>* answer) {
    answer->clear();
    if (apdu.size() > 0xFFFF) return LinkResult::kBadRequest;
    const SlotChannel channel = state_->ChannelOf(handle);
    const int slot = channel.slot;
    const bool secure = slot >= 0 && channel.secure;
    std::vector<uint8_t> frame(kRequestHeaderSize + apdu.size());
    ByteWriter w(frame);
    w.WriteU8(FrameByte0(kMtypeApplication, slot < 0 ? 0 : slot));
    w.WriteU8(secure ? kFlagProtected : 0);
    w.WriteU16Be(kKindApdu);
    w.WriteU16Be(uint16_t(apdu.size()));
    w.WriteBytes(apdu);
    std::vector<uint8_t> full;
    const LinkResult r = ExchangeFrame(handle, frame, &full);
    if (r != LinkResult::kOk) return r;
    answer->assign(full.begin() + 6, full.end());
    return LinkResult::kOk;
}

LinkResult TokenLink::ExchangeCommand(DeviceHandle handle, const LinkCommand& command, LinkAnswer* answer) {
    *answer = LinkAnswer{};
    if (command.mtype == kMtypeApplication || command.mtype > 31) return LinkResult::kBadRequest;
    const size_t payloadSize = 6 + command.data.size();
    if (command.data.size() > 0xFFFF || payloadSize > kMaxFragments * kFragmentDataMax)
        return LinkResult::kBadRequest;
    const SlotChannel channel = state_->ChannelOf(handle);
    const int slot = channel.slot;
    const bool secure = slot >= 0 && channel.secure;
    std::vector<uint8_t> frame(kRequestHeaderSize + payloadSize);
    ByteWriter w(frame);
    w.WriteU8(FrameByte0(command.mtype, slot < 0 ? 0 : slot));
    w.WriteU8(secure ? kFlagProtected : 0);
    w.WriteU16Be(payloadSize > kMaxProtectedApdu ? kKindFragmented : kKindCommand);
    w.WriteU16Be(uint16_t(payloadSize));
    w.WriteU8(command.cla);
    w.WriteU8(command.ins);
    w.WriteU8(command.p1);
    w.WriteU8(command.p2);
    w.WriteU16Be(uint16_t(command.data.size()));
    w.WriteBytes(command.data);
    std::vector<uint8_t> full;
    const LinkResult r = ExchangeFrame(handle, frame, &full);
    if (r != LinkResult::kOk) return r;
    answer->linkStatus = uint16_t(full[4] << 8 | full[5]);
    answer->payload.assign(full.begin() + kAnswerHeaderSize, full.end());
    const auto& p = answer->payload;
    if (!HasApduAnswers(command.mtype)) {
        answer->data = p;
        answer->sw = answer->linkStatus == kLinkStatusOk ? 0x9000 : 0;
        return LinkResult::kOk;
    }
    if (p.size() == 2) {
        answer->sw = uint16_t(p[0] << 8 | p[1]);
        return LinkResult::kOk;
    }
    ByteReader ar(p);
    uint8_t tag = 0, first = 0;
    size_t length = 0;
    std::span<const uint8_t> data;
    uint16_t sw = 0;
    bool ok = ar.ReadU8(&tag) && tag == 0x60 && ar.ReadU8(&first);
    if (ok) {
        length = first;
        if (first & 0x80) {
            uint8_t second = 0;
            ok = ar.ReadU8(&second);
            length = size_t(first & 0x7F) << 8 | second;
        }
    }
    ok = ok && ar.ReadBytes(length, &data) && ar.ReadU16Be(&sw) && ar.empty();
    if (!ok) {
        if (answer->linkStatus != kLinkStatusOk) return LinkResult::kOk;  // a refusal without APDU answer
        *answer = LinkAnswer{};
        return LinkResult::kNoAnswer;
    }
    answer->data.assign(data.begin(), data.end());
    answer->sw = sw;
    return LinkResult::kOk;
}

}  // namespace nqx::link
