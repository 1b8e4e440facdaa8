// Discovery, the frame exchange and the device registry of the token link. The secure channel is
// in secure_channel.cpp and the APDU exchange in apdu_exchange.cpp.
#include "link/token_link.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/unique_resource.h"
#include "base/wiping_allocator.h"
#include "link/command_codec.h"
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
// How often a token that asks its user is asked again, and for how long at most (the SCSI
// time-out of one exchange; the token's own prompt ends well before).
constexpr std::chrono::milliseconds kUserPollInterval{100};
constexpr size_t kMaxUserPolls = kScsiTimeoutSeconds * 1000 / kUserPollInterval.count();

// MTYPEs whose answers are APDU-style (60 L data SW) and may come in continuation pieces.
bool HasApduAnswers(uint8_t mtype) {
    return mtype == kMtypeDevice || mtype == kMtypeApplication || mtype == kMtypeGeneral;
}

// The command header the log shows after the link header: the 8-byte APDU header for MTYPE 5,
// CLA..length (6 bytes) otherwise.
std::span<const uint8_t> LoggedCommandHeader(uint8_t mtype, std::span<const uint8_t> payload) {
    const size_t n = mtype == kMtypeApplication ? kApduHeaderSize : kCommandHeaderSize;
    return payload.first(std::min(n, payload.size()));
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

void DeviceCallLock::Lock() {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return;
    }
    free_.wait(lock, [this] { return depth_ == 0; });
    owner_ = self;
    depth_ = 1;
}

void DeviceCallLock::Unlock() {
    std::lock_guard lock(mutex_);
    if (--depth_ == 0) {
        owner_ = {};
        free_.notify_one();
    }
}

int DeviceCallLock::LetGo() {
    std::lock_guard lock(mutex_);
    const int depth = std::exchange(depth_, 0);
    owner_ = {};
    free_.notify_one();
    return depth;
}

void DeviceCallLock::TakeBack(int depth) {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return depth_ == 0; });
    owner_ = std::this_thread::get_id();
    depth_ = depth;
}

std::unique_ptr<DeviceCall> TokenLink::State::CallOn(DeviceHandle handle) {
    std::shared_ptr<LinkDevice> device = Find(handle);
    return device ? std::make_unique<DeviceCall>(std::move(device)) : nullptr;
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
    device->exchangeMutex = ExchangeMutexName(path);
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
    return device.scsi->PassThrough(request, nullptr) && DecodeReadTransfer(buffer, answer);
}

// One request piece on the wire and its answer. Returns kOk with the answer's header and
// payload (without counter and MAC).
LinkResult TokenLink::State::ExchangeOnce(LinkDevice& device, std::span<const uint8_t> plain, bool protect,
                                          const Key16& key, std::vector<uint8_t>* answer) {
    RequestHeader request;
    std::span<const uint8_t> payload;
    if (!DecodeRequest(plain, &request, &payload)) return LinkResult::kBadRequest;
    // One frame and its answer hold the device, no longer: a token waiting for its user answers
    // at once and is asked again (ExchangeWithContinuations), so no lock spans a person.
    auto deviceLock = AcquireMachineMutex(device.exchangeMutex);
    if (!deviceLock) return LinkResult::kNoMutex;
    uint32_t counterValue;
    {
        std::lock_guard lock(tableMutex);
        counterValue = counter++;
    }
    const Key16& iv = CurrentLinkSettings().frameMacIv;
    const std::vector<uint8_t> sealed = SealRequest(plain, protect ? &key : nullptr, counterValue, iv);
    if (sealed.size() > kMaxRequestFrame) return LinkResult::kBadLength;

    const bool log = LinkLogEnabled();
    const auto started = std::chrono::steady_clock::now();
    if (log) {
        const uint8_t mtype = request.mtype();
        std::vector<uint8_t> headers(sealed.begin(), sealed.begin() + kRequestHeaderSize);
        const auto command = LoggedCommandHeader(mtype, payload);
        headers.insert(headers.end(), command.begin(), command.end());
        uint8_t p[4] = {};
        std::copy_n(payload.begin(), std::min<size_t>(4, payload.size()), p);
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
        text += ok && raw.size() >= kAnswerHeaderSize ? FormatHexDump(std::span(raw).first(kAnswerHeaderSize))
                                                      : "通讯失败\r\n";
        WriteLinkLog(text + "\r\n");
    }
    if (!ok) return LinkResult::kNoAnswer;

    AnswerHeader header;
    std::vector<uint8_t> opened;
    switch (OpenAnswer(raw, protect ? &key : nullptr, iv, &header, &opened)) {
        case FrameCheck::kOk:
            *answer = EncodeAnswer(header, opened);
            return LinkResult::kOk;
        case FrameCheck::kBadMac:
            return LinkResult::kBadMac;
        default:
            return LinkResult::kNoAnswer;
    }
}

// One request (a whole frame or one fragment) with the reassembly of a long answer, and the wait
// for the token's user: while it answers kSwAwaitingUser it is asked again every kUserPollInterval,
// holding nothing in between. `cla` is the command's own CLA, which the request for the rest of an
// answer to a fragment carries.
LinkResult TokenLink::State::ExchangeWithContinuations(LinkDevice& device, std::vector<uint8_t> plain,
                                                       bool protect, const Key16& key, uint8_t mtype,
                                                       uint8_t cla, std::vector<uint8_t>* result) {
    const ScopeExit wipe([&] { WipeBytes(plain.data(), plain.size()); });
    std::vector<uint8_t> gathered;
    AnswerHeader first;
    size_t pieces = 0, polls = 0;
    for (;;) {
        std::vector<uint8_t> answer;
        const LinkResult r = ExchangeOnce(device, plain, protect, key, &answer);
        if (r != LinkResult::kOk) return r;
        AnswerHeader header;
        std::span<const uint8_t> payload;
        DecodeAnswer(answer, &header, &payload);
        if (header.linkStatus != kLinkStatusOk) {
            *result = std::move(answer);
            return LinkResult::kOk;
        }
        if (pieces == 0 && AwaitsUser(mtype, payload)) {
            // The token's own prompt ends within its time-out; a token that never does is cut off.
            // Meanwhile the handle is free: the token keeps the prompt for it, and tells this
            // request's poll from anything another thread sends.
            if (++polls > kMaxUserPolls) return LinkResult::kNoAnswer;
            // The challenge, if one seeded this command, is spent: other callers may draw theirs.
            device.challengeHold.reset();
            device.call.ReleasedDuring([] { std::this_thread::sleep_for(kUserPollInterval); });
            plain = ContinuationRequest(plain, cla);
            continue;
        }
        const bool more = HasApduAnswers(mtype) && AnnouncesMorePieces(mtype, payload);
        if (!more && pieces == 0) {
            *result = std::move(answer);
            return LinkResult::kOk;
        }
        ApduAnswer piece;
        if (!DecodeApduAnswer(payload, kPieceTag, &piece)) return LinkResult::kBadContinuation;
        if (pieces++ == 0) first = header;
        gathered.insert(gathered.end(), piece.data.begin(), piece.data.end());
        if (!more) {
            // The pieces carry the body of one answer (60 L data); its SW comes with the last.
            ByteWriter whole;
            whole.WriteBytes(gathered);
            whole.WriteU16Be(piece.sw);
            if (whole.size() > 0xFFFF) return LinkResult::kBadContinuation;
            *result = EncodeAnswer(first, whole.written());
            return LinkResult::kOk;
        }
        if (pieces >= kMaxContinuations || gathered.size() > kMaxGatheredAnswer)
            return LinkResult::kBadContinuation;
        plain = ContinuationRequest(plain, cla);
    }
}

LinkResult TokenLink::ExchangeFrame(DeviceHandle handle, std::span<const uint8_t> frame,
                                    std::vector<uint8_t>* answer) {
    answer->clear();
    const std::unique_ptr<DeviceCall> call = state_->CallOn(handle);
    if (!call) return LinkResult::kUnknownDevice;
    LinkDevice& device = call->device();
    RequestHeader request;
    std::span<const uint8_t> bytes;
    if (!DecodeRequest(frame, &request, &bytes)) return LinkResult::kBadRequest;
    const uint8_t mtype = request.mtype();
    CommandPayload command;
    ByteReader lead(bytes);
    lead.ReadU8(&command.cla);
    lead.ReadU8(&command.ins);

    int sequence;
    {
        std::lock_guard tableLock(state_->tableMutex);
        state_->fragmentSequence = state_->fragmentSequence % 15 + 1;
        sequence = state_->fragmentSequence;
    }
    const SlotChannel slot = state_->ChannelOf(handle);
    const bool slotSecure = slot.slot == request.slot() && slot.secure;
    const bool protect =
        IsProtectedFrame(request.protectedFlag(), mtype, command.cla, command.ins, slotSecure);

    if (request.kind != kKindFragmented) {
        return state_->ExchangeWithContinuations(device, std::vector<uint8_t>(frame.begin(), frame.end()),
                                                 protect, slot.key, mtype, command.cla, answer);
    }
    const size_t pieces = (bytes.size() + kFragmentDataMax - 1) / kFragmentDataMax;
    if (pieces == 0 || pieces > kMaxFragments) return LinkResult::kBadLength;
    for (size_t i = 0; i < pieces; ++i) {
        const auto piece = bytes.subspan(i * kFragmentDataMax,
                                         std::min(kFragmentDataMax, bytes.size() - i * kFragmentDataMax));
        const std::vector<uint8_t> fragment =
            BuildFragment(frame.first<4>(), FragmentControl(int(i), int(pieces), sequence), piece);
        const LinkResult r = state_->ExchangeWithContinuations(device, fragment, protect, slot.key, mtype,
                                                               command.cla, answer);
        if (r != LinkResult::kOk) {
            answer->clear();
            return r;
        }
        if (i + 1 < pieces && LinkStatusOf(*answer) != kLinkStatusOk)
            return LinkResult::kOk;  // the token refused a piece: its answer is the result
    }
    return LinkResult::kOk;
}

// The request frame of a payload on the device's slot, protected when its channel is up.
std::vector<uint8_t> TokenLink::State::FrameFor(DeviceHandle handle, uint8_t mtype, uint16_t kind,
                                                std::span<const uint8_t> payload) {
    const SlotChannel channel = ChannelOf(handle);
    const bool secure = channel.slot >= 0 && channel.secure;
    return EncodeRequest(FrameByte0(mtype, channel.slot < 0 ? 0 : channel.slot), secure ? kFlagProtected : 0,
                         kind, payload);
}

LinkResult TokenLink::TransmitFrame(DeviceHandle handle, std::span<const uint8_t> apdu,
                                    std::vector<uint8_t>* answer) {
    answer->clear();
    if (apdu.size() > 0xFFFF) return LinkResult::kBadLength;
    std::vector<uint8_t> full;
    const LinkResult r =
        ExchangeFrame(handle, state_->FrameFor(handle, kMtypeApplication, kKindApdu, apdu), &full);
    if (r != LinkResult::kOk) return r;
    AnswerHeader header;
    std::span<const uint8_t> payload;
    DecodeAnswer(full, &header, &payload);
    ByteWriter w;
    w.WriteU16Be(header.length);
    w.WriteBytes(payload);
    *answer = w.Take();
    return LinkResult::kOk;
}

LinkResult TokenLink::ExchangeCommand(DeviceHandle handle, const LinkCommand& command, LinkAnswer* answer) {
    *answer = LinkAnswer{};
    if (command.mtype == kMtypeApplication || command.mtype > 31) return LinkResult::kBadRequest;
    const size_t payloadSize = kCommandHeaderSize + command.data.size();
    if (command.data.size() > 0xFFFF || payloadSize > kMaxFragments * kFragmentDataMax)
        return LinkResult::kBadLength;
    // The command's data may be a password: its plain copies are wiped once the frame went.
    std::vector<uint8_t> payload =
        EncodeCommandPayload({command.cla, command.ins, command.p1, command.p2, command.data});
    std::vector<uint8_t> frame = state_->FrameFor(
        handle, command.mtype, payloadSize > kMaxProtectedApdu ? kKindFragmented : kKindCommand, payload);
    const ScopeExit wipe([&] {
        WipeBytes(payload.data(), payload.size());
        WipeBytes(frame.data(), frame.size());
    });
    std::vector<uint8_t> full;
    const LinkResult r = ExchangeFrame(handle, frame, &full);
    if (r != LinkResult::kOk) return r;
    AnswerHeader header;
    std::span<const uint8_t> body;
    DecodeAnswer(full, &header, &body);
    answer->linkStatus = header.linkStatus;
    answer->payload.assign(body.begin(), body.end());
    if (!HasApduAnswers(command.mtype)) {
        answer->data = answer->payload;
        answer->sw = answer->linkStatus == kLinkStatusOk ? kSwOk : 0;
        return LinkResult::kOk;
    }
    if (DecodeBareStatus(body, &answer->sw)) return LinkResult::kOk;
    ApduAnswer parsed;
    if (!DecodeApduAnswer(body, kAnswerTag, &parsed)) {
        if (answer->linkStatus != kLinkStatusOk) return LinkResult::kOk;  // a refusal without APDU answer
        *answer = LinkAnswer{};
        return LinkResult::kBadAnswer;
    }
    answer->data.assign(parsed.data.begin(), parsed.data.end());
    answer->sw = parsed.sw;
    return LinkResult::kOk;
}

}  // namespace nqx::link
