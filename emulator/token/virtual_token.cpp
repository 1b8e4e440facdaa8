// The token's side of the link: SCSI commands, frames and their protection, slots, fragments,
// continuation pieces, dispatch, controls and faults.
#include "virtual_token.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "link/command_table.h"
#include "link/link_settings.h"
#include "link/system_random.h"
#include "virtual_token_impl.h"

namespace nqx::vtoken {

using namespace nqx::link;

namespace {

// Largest answer payload sent in one frame; longer answers go in continuation pieces.
constexpr size_t kMaxAnswerPayload = 2048;
constexpr size_t kPieceData = 1024;

void AppendLength(ByteWriter& w, size_t n) {
    if (n < 0x80) {
        w.WriteU8(uint8_t(n));
    } else {
        w.WriteU8(uint8_t(0x80 | n >> 8));
        w.WriteU8(uint8_t(n));
    }
}

std::vector<uint8_t> Piece(uint8_t tag, std::span<const uint8_t> data, uint16_t sw) {
    ByteWriter w;
    w.WriteU8(tag);
    AppendLength(w, data.size());
    w.WriteBytes(data);
    w.WriteU16Be(sw);
    return w.Take();
}

}  // namespace

VirtualToken::Impl::Impl(VirtualToken& token, VirtualTokenOptions opts)
    : self(token), options(std::move(opts)), state(options.statePath), seeded(options.seed) {
    state.Load();
    LoadOrCreateDeviceKey();
}

void VirtualToken::Impl::Random(uint8_t* out, size_t n) {
    std::lock_guard lock(randomMutex);
    if (options.seed != 0) {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seeded());
    } else if (!SystemRandom(out, n)) {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seeded());
    }
}

Key16 VirtualToken::Impl::AuthKey() {
    Key16 key = CurrentLinkSettings().deviceAuthKey;
    if (auto stored = state.Get("core/devauthkey"); stored && stored->size() == key.size())
        std::memcpy(key.data(), stored->data(), key.size());
    return key;
}

// --- Frames --------------------------------------------------------------------------------

void VirtualToken::Impl::ProcessFrame(std::span<const uint8_t> bytes) {
    pendingAnswer.reset();
    ByteReader r(bytes);
    uint8_t byte0 = 0, flags = 0;
    uint16_t kind = 0, length = 0;
    if (!r.ReadU8(&byte0) || !r.ReadU8(&flags) || !r.ReadU16Be(&kind) || !r.ReadU16Be(&length)) return;
    const uint8_t mtype = MtypeOf(byte0);
    const int slotIndex = SlotOfByte(byte0);
    Slot& slot = slots[slotIndex];
    const bool secured = (flags & kFlagProtected) != 0;
    const Key16& iv = CurrentLinkSettings().frameMacIv;

    Reply reply;
    std::vector<uint8_t> payload;
    uint32_t counter = 0;
    bool parsed = false;
    if (secured) {
        const size_t sealedLength = length + PadLength(length);
        std::span<const uint8_t> sealed;
        uint32_t mac = 0;
        if (!slot.open) {
            reply.linkStatus = kLinkSecurity;
        } else if (r.ReadBytes(sealedLength, &sealed) && r.ReadU32Be(&counter) && r.ReadU32Be(&mac)) {
            const size_t macCovered = kRequestHeaderSize + sealedLength + 4;
            if (ComputeFrameMac(slot.key, bytes.first(macCovered), iv) != mac ||
                !OpenPayload(slot.key, sealed, length, &payload))
                reply.linkStatus = kLinkBadMac;
            else
                parsed = true;
        } else {
            reply.linkStatus = kLinkBadMessage;
        }
    } else {
        std::span<const uint8_t> clear;
        if (r.ReadBytes(length, &clear) && r.ReadU32Be(&counter)) {
            payload.assign(clear.begin(), clear.end());
            parsed = true;
        } else {
            reply.linkStatus = kLinkBadMessage;
        }
    }

    if (parsed && kind == kKindFragmented) {
        // Bytes 4.. of the piece: n + 8, 0x5A, control, n + 2, data, CRC, check.
        std::vector<uint8_t> piece;
        piece.push_back(uint8_t(length >> 8));
        piece.push_back(uint8_t(length));
        piece.insert(piece.end(), payload.begin(), payload.end());
        FragmentView view;
        if (!ParseFragment(piece, &view)) {
            slot.fragments.clear();
            reply.linkStatus = kLinkBadMessage;
            parsed = false;
        } else {
            const int index = view.control & 3;
            const int count = ((view.control >> 2) & 3) + 1;
            if (index == 0) slot.fragments.clear();
            slot.fragments.insert(slot.fragments.end(), view.data.begin(), view.data.end());
            if (index + 1 < count) {
                parsed = false;  // acknowledged with an empty answer
                reply = Reply{};
            } else {
                payload = std::move(slot.fragments);
                slot.fragments.clear();
            }
        }
    }
    if (parsed) reply = Dispatch(mtype, slotIndex, secured, payload);

    // Faults that change what the token answers.
    std::optional<Fault> fault;
    if (!faults.empty()) {
        if (faults.front().skipFrames > 0) {
            --faults.front().skipFrames;
        } else {
            fault = faults.front();
            faults.pop_front();
        }
    }
    if (fault) {
        switch (fault->kind) {
            case FaultKind::kLinkStatus:
                // A refusal at the link level carries the status alone, as the token sends it.
                reply.linkStatus = uint16_t(fault->value);
                reply.payload = {uint8_t(fault->value >> 8), uint8_t(fault->value)};
                break;
            case FaultKind::kStatusWord:
                if (reply.payload.size() >= 2) {
                    reply.payload[reply.payload.size() - 2] = uint8_t(fault->value >> 8);
                    reply.payload[reply.payload.size() - 1] = uint8_t(fault->value);
                }
                break;
            case FaultKind::kMalformedContinuation:
                reply.payload = {0x61, 0x05, 0x01, 0x02, 0x61, 0x00};
                break;
            case FaultKind::kEndlessContinuation:
                endlessContinuation = true;
                break;
            default:
                break;
        }
    }
    if (endlessContinuation && mtype != kMtypeChannel) reply.payload = {0x61, 0x01, 0x00, 0x61, 0x00};

    const bool protect = secured && slot.open && !(fault && fault->kind == FaultKind::kClearAnswer);
    const int answerSlot = reply.answerSlot >= 0 ? reply.answerSlot : slotIndex;
    std::vector<uint8_t> answer = SealAnswer(FrameByte0(mtype, answerSlot), reply.linkStatus, reply.payload,
                                             protect ? &slot.key : nullptr, counter, iv);
    if (reply.closeAfter) slot = Slot{};

    if (fault) {
        switch (fault->kind) {
            case FaultKind::kNoAnswer:
                return;
            case FaultKind::kShortAnswer:
                answer.resize(std::min<size_t>(answer.size(), fault->value ? fault->value : 15));
                break;
            case FaultKind::kBadMac:
                answer.back() ^= 0x5A;
                break;
            case FaultKind::kUnplugAfterRequest:
                self.Unplug();
                return;
            default:
                break;
        }
    }
    uint16_t lengthField = uint16_t(answer.size());
    if (fault && fault->kind == FaultKind::kOversizedLength)
        lengthField = uint16_t(fault->value ? fault->value : 0xFFFF);
    std::vector<uint8_t> transfer;
    transfer.push_back(uint8_t(lengthField >> 8));
    transfer.push_back(uint8_t(lengthField));
    transfer.insert(transfer.end(), answer.begin(), answer.end());
    pendingAnswer = std::move(transfer);
}

VirtualToken::Impl::Reply VirtualToken::Impl::Dispatch(uint8_t mtype, int slot, bool secured,
                                                       std::span<const uint8_t> payload) {
    switch (mtype) {
        case kMtypeChannel:
            return ChannelCommand(slot, secured, payload);
        case kMtypeApplication:
            return ApduCommand(slot, payload);
        default:
            return FamilyCommand(mtype, slot, secured, payload);
    }
}

VirtualToken::Impl::Reply VirtualToken::Impl::ApduStyleReply(int slotIndex, uint8_t mtype,
                                                             const std::vector<uint8_t>& data, uint16_t sw,
                                                             bool swAlone) {
    Reply reply;
    if (swAlone && data.empty() && sw != kSwOk) {
        reply.payload = {uint8_t(sw >> 8), uint8_t(sw)};
        return reply;
    }
    // The whole answer body: 60 L data; pieces of it when it does not fit one frame.
    ByteWriter body;
    body.WriteU8(0x60);
    AppendLength(body, data.size());
    body.WriteBytes(data);
    if (body.size() + 2 <= kMaxAnswerPayload) {
        body.WriteU16Be(sw);
        reply.payload = body.Take();
        return reply;
    }
    Slot& slot = slots[slotIndex];
    slot.pendingBody = body.Take();
    slot.pendingSw = sw;
    slot.pendingMtype = mtype;
    return NextPiece(slotIndex);
}

VirtualToken::Impl::Reply VirtualToken::Impl::NextPiece(int slotIndex) {
    Slot& slot = slots[slotIndex];
    Reply reply;
    const size_t n = std::min(kPieceData, slot.pendingBody.size());
    const std::span<const uint8_t> chunk(slot.pendingBody.data(), n);
    const bool last = n == slot.pendingBody.size();
    reply.payload = Piece(0x61, chunk, last ? slot.pendingSw : uint16_t(0x6100));
    slot.pendingBody.erase(slot.pendingBody.begin(), slot.pendingBody.begin() + ptrdiff_t(n));
    if (last) slot.pendingMtype = 0;
    return reply;
}

VirtualToken::Impl::Reply VirtualToken::Impl::FamilyCommand(uint8_t mtype, int slotIndex, bool secured,
                                                            std::span<const uint8_t> payload) {
    ByteReader r(payload);
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    ByteReader data;
    Reply reply;
    if (!r.ReadU8(&cla) || !r.ReadU8(&ins) || !r.ReadU8(&p1) || !r.ReadU8(&p2) ||
        !r.ReadU16BePrefixed(&data) || !r.empty()) {
        reply.linkStatus = kLinkBadMessage;
        return reply;
    }
    if (ins == kInsGetResponse && slots[slotIndex].pendingMtype == mtype) return NextPiece(slotIndex);
    auto it = families.find({mtype, cla});
    if (it == families.end()) {
        reply.linkStatus = GroupText(mtype) ? kLinkUnknownClass : kLinkUnknownCommand;
        return reply;
    }
    FamilyRequest request{mtype, cla, ins, p1, p2, slotIndex, secured, data.rest()};
    TokenContext context{self, state, keyPress, [this](uint8_t* out, size_t n) { Random(out, n); }};
    FamilyAnswer answer = it->second(request, context);
    if (answer.linkStatus != kLinkStatusOk && answer.data.empty()) {
        reply.linkStatus = answer.linkStatus;
        reply.payload = {uint8_t(answer.sw >> 8), uint8_t(answer.sw)};
        return reply;
    }
    reply = ApduStyleReply(slotIndex, mtype, answer.data, answer.sw, false);
    reply.linkStatus = answer.linkStatus;
    return reply;
}

VirtualToken::Impl::Reply VirtualToken::Impl::ApduCommand(int slotIndex, std::span<const uint8_t> payload) {
    ByteReader r(payload);
    Apdu apdu;
    uint16_t lc = 0;
    Reply reply;
    if (!r.ReadU8(&apdu.cla) || !r.ReadU8(&apdu.ins) || !r.ReadU8(&apdu.p1) || !r.ReadU8(&apdu.p2) ||
        !r.ReadU16Be(&lc) || !r.ReadU16Be(&apdu.le) || !r.ReadBytes(lc, &apdu.data) || !r.empty()) {
        reply.payload = {0x00, uint8_t(kSwInData)};
        return reply;
    }
    apdu.header = payload.first(8);
    if (apdu.ins == kInsGetResponse && slots[slotIndex].pendingMtype == kMtypeApplication)
        return NextPiece(slotIndex);
    auto [sw, data] = RunApdu(apdu);
    return ApduStyleReply(slotIndex, kMtypeApplication, data, sw, true);
}

// --- Public face -----------------------------------------------------------------------------

VirtualToken::VirtualToken(VirtualTokenOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}
VirtualToken::~VirtualToken() = default;

bool VirtualToken::RegisterFamily(uint8_t mtype, uint8_t cla, FamilyHandler handler) {
    if (mtype == kMtypeChannel || mtype == kMtypeApplication || mtype == 0 || mtype > 31 || !handler)
        return false;
    std::lock_guard lock(impl_->mutex);
    impl_->families[{mtype, cla}] = std::move(handler);
    return true;
}

StateStore& VirtualToken::state() {
    return impl_->state;
}
KeyPressWait& VirtualToken::keyPress() {
    return impl_->keyPress;
}
const VirtualTokenOptions& VirtualToken::options() const {
    return impl_->options;
}
void VirtualToken::Random(uint8_t* out, size_t n) {
    impl_->Random(out, n);
}

std::vector<uint8_t> VirtualToken::InquiryData() const {
    std::vector<uint8_t> data(96, 0);
    data[0] = 0x05;  // CD-ROM device
    data[1] = 0x80;  // removable
    data[2] = 0x02;
    data[3] = 0x02;
    data[4] = uint8_t(data.size() - 5);
    std::memcpy(&data[8], "VXUSB   ", 8);
    std::memcpy(&data[16], "W7702 Norqal    ", 16);
    std::memcpy(&data[32], "1.00", 4);
    return data;
}

bool VirtualToken::WriteFrame(std::span<const uint8_t> bytes) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->plugged) return false;
    if (impl_->recordLimit) {
        if (impl_->received.size() == impl_->recordLimit) impl_->received.pop_front();
        impl_->received.emplace_back(bytes.begin(), bytes.end());
    }
    impl_->ProcessFrame(bytes);
    return true;
}

bool VirtualToken::ReadAnswer(std::vector<uint8_t>* out) {
    std::optional<std::chrono::milliseconds> restart;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->plugged || !impl_->pendingAnswer) return false;
        *out = std::move(*impl_->pendingAnswer);
        impl_->pendingAnswer.reset();
        restart = std::exchange(impl_->restartAfterAnswer, std::nullopt);
    }
    // The answer has left the token: now it restarts (outside the lock, see Replugger::Stop).
    if (restart) {
        Unplug();
        impl_->replugger.Schedule([this] { Plug(); }, *restart);
    }
    return true;
}

bool VirtualToken::HandleCdb(std::span<const uint8_t> cdb, bool dataIn, std::span<uint8_t> data,
                             uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (cdb.empty() || !plugged()) return false;
    switch (cdb[0]) {
        case 0x12: {
            if (!dataIn || cdb.size() < 6) return false;
            const std::vector<uint8_t> inquiry = InquiryData();
            const size_t n = std::min({data.size(), inquiry.size(), size_t(cdb[4])});
            std::memcpy(data.data(), inquiry.data(), n);
            if (transferred) *transferred = uint32_t(n);
            return true;
        }
        case 0xE2: {
            if (dataIn || cdb.size() < 9) return false;
            const size_t length = size_t(cdb[7]) << 8 | cdb[8];
            if (length != data.size() || length > kMaxRequestFrame) return false;
            if (!WriteFrame(data)) return false;
            if (transferred) *transferred = uint32_t(length);
            return true;
        }
        case 0xE1: {
            if (!dataIn) return false;
            std::vector<uint8_t> answer;
            if (!ReadAnswer(&answer)) return false;
            const size_t n = std::min(answer.size(), data.size());
            std::memcpy(data.data(), answer.data(), n);
            if (transferred) *transferred = uint32_t(n);
            return true;
        }
        default:
            return false;
    }
}

void VirtualToken::Plug() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->plugged) return;
    impl_->plugged = true;
    ++impl_->generation;
}

void VirtualToken::Unplug() {
    std::lock_guard lock(impl_->mutex);
    impl_->plugged = false;
    impl_->pendingAnswer.reset();
    for (auto& slot : impl_->slots) slot = Impl::Slot{};
    impl_->keyPress.CancelOnToken();
}

bool VirtualToken::plugged() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->plugged;
}

uint32_t VirtualToken::generation() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->generation;
}

void VirtualToken::RestartAfterAnswer(std::chrono::milliseconds offTime) {
    std::lock_guard lock(impl_->mutex);
    impl_->restartAfterAnswer = offTime;
}

void VirtualToken::PressKey() {
    impl_->keyPress.PressKey();
}

void VirtualToken::CancelOnToken() {
    impl_->keyPress.CancelOnToken();
}

void VirtualToken::InjectFault(Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.push_back(fault);
}

void VirtualToken::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
    impl_->endlessContinuation = false;
}

void VirtualToken::ForceNextSlot(int slot) {
    std::lock_guard lock(impl_->mutex);
    impl_->forcedSlot = slot & 7;
}

void VirtualToken::RecordReceivedFrames(size_t maxFrames) {
    std::lock_guard lock(impl_->mutex);
    impl_->recordLimit = std::min(maxFrames, kMaxRecordedFrames);
    impl_->received.clear();
}

std::vector<std::vector<uint8_t>> VirtualToken::ReceivedFrames() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->received.begin(), impl_->received.end()};
}

void VirtualToken::ClearReceivedFrames() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
}

bool VirtualToken::SessionKeyOfSlot(int slot, uint8_t key[16]) const {
    std::lock_guard lock(impl_->mutex);
    const auto& s = impl_->slots[slot & 7];
    if (!s.open) return false;
    std::memcpy(key, s.key.data(), 16);
    return true;
}

std::vector<uint8_t> VirtualToken::DeviceAuthKey() const {
    const Key16 key = impl_->AuthKey();
    return {key.begin(), key.end()};
}

}  // namespace nqx::vtoken
