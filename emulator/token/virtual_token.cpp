// The token's side of the link: SCSI commands, frames and their protection, slots, fragments,
// continuation pieces, dispatch, controls and faults.
#include "virtual_token.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "link/command_codec.h"
#include "link/command_table.h"
#include "link/frame_codec.h"
#include "link/link_settings.h"
#include "link/system_random.h"
#include "virtual_token_impl.h"

namespace nqx::vtoken {

using namespace nqx::link;

namespace {

// Largest answer payload sent in one frame; longer answers go in continuation pieces.
constexpr size_t kMaxAnswerPayload = 2048;
// Body bytes per continuation piece; an answer over 2048 bytes goes out 1024 body bytes at a time.
constexpr size_t kPieceData = 1024;

}  // namespace

// The state is loaded before the device key so that a stored key is found. The seeded generator is
// set up even for seed 0, because Random falls back to it.
VirtualToken::Impl::Impl(VirtualToken& token, VirtualTokenOptions opts)
    : self(token), options(std::move(opts)), state(options.statePath), seeded(options.seed) {
    state.Load();
    LoadOrCreateDeviceKey();
}

// Has its own mutex because callers reach it both with and without the main mutex held. A nonzero
// seed takes every byte from the seeded generator, so runs repeat; seed 0 uses the system source
// and falls back to the seeded generator only if that fails.
void VirtualToken::Impl::Random(uint8_t* out, size_t n) {
    std::lock_guard lock(randomMutex);
    if (options.seed != 0) {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seeded());
    } else if (!SystemRandom(out, n)) {
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seeded());
    }
}

// Returns the link settings' key unless the state store holds one of exactly 16 bytes, as
// ChangeDevAuthKey writes; a stored value of any other size is ignored.
Key16 VirtualToken::Impl::AuthKey() {
    Key16 key = CurrentLinkSettings().deviceAuthKey;
    if (auto stored = state.Get("core/devauthkey"); stored && stored->size() == key.size())
        std::memcpy(key.data(), stored->data(), key.size());
    return key;
}

// --- Frames --------------------------------------------------------------------------------

// A request: unsealed, reassembled from its fragments, dispatched, and its answer sealed for the
// opener that wrote it.
void VirtualToken::Impl::ProcessFrame(std::span<const uint8_t> bytes, Opener opener) {
    // A new write discards any answer this opener has not read. A prompt past its collect time
    // moves to droppedPrompts first, so the checks below find it there.
    pendingAnswers.erase(opener);
    DropUncollectedPrompt();
    Incoming in;
    if (!DecodeRequestHeader(bytes, &in.header)) return;  // not even a header: no answer
    Reply reply;
    // A frame that fails to unseal or reassemble still gets an answer carrying the link status; a
    // fragment before the last gets an empty acknowledgement.
    if (Unseal(bytes, &in, &reply) && Reassemble(&in, &reply)) {
        // A poll that matches the standing prompt, or this opener's dropped one, re-runs the asked
        // request in place of dispatching the poll.
        if (prompt && AsksFor(*prompt, in, opener)) return AnswerPrompt(in, opener);
        if (const auto dropped = droppedPrompts.find(opener);
            dropped != droppedPrompts.end() && AsksFor(dropped->second, in, opener))
            return AnswerDroppedPrompt(in, opener);
        // Anything else, from the prompt's caller too (another thread on its handle), leaves the
        // prompt standing: the caller's poll is told from it by its exact bytes.
        handlerAwaitsUser = false;
        // serving and servingRequest tell the handlers and ApduStyleReply who is asking;
        // servingRequest points at this local and is cleared before it goes out of scope.
        serving = opener;
        servingRequest = &in;
        reply = Dispatch(in.header.mtype(), in.header.slot(), in.header.protectedFlag(), in.payload);
        servingRequest = nullptr;
        if (handlerAwaitsUser) {
            // One screen: a second caller's prompt is refused while another one waits for its
            // answer, also once its time is up until its caller has asked again (for
            // promptCollectTime), since what was typed in time still answers it.
            const bool busy = prompt.has_value();
            if (!busy) {
                const auto deadline = std::chrono::steady_clock::now() + options.promptTimeout;
                // The prompt keeps its own copy of the request for re-dispatch on the poll. Ids
                // count up from lastPromptId, so the dropped-prompt handlers can tell each prompt
                // apart.
                prompt = Prompt{in, deadline, opener, ++lastPromptId};
                droppedPrompts.erase(opener);
                // A timer drops the prompt at deadline plus collect time even if no further frame
                // arrives to do it; the timer takes the main mutex itself.
                sweeper.Arm(deadline + options.promptCollectTime, [this] {
                    std::lock_guard lock(mutex);
                    DropUncollectedPrompt();
                });
            }
            // Whatever the handler returned is discarded: the caller gets only the bare status and
            // has to poll.
            reply = Reply{};
            reply.payload = BareStatus(busy ? kSwPromptBusy : kSwAwaitingUser);
        }
    }
    Finish(in, std::move(reply), opener);
}

bool VirtualToken::Impl::PromptShowing() const {
    // Showing means before its deadline; a prompt past it stays pending until the collect time has
    // passed too.
    return prompt && std::chrono::steady_clock::now() < prompt->deadline;
}

void VirtualToken::Impl::DropUncollectedPrompt() {
    // Only a prompt past deadline plus collect time is dropped. It is kept under its owner,
    // replacing that opener's earlier dropped prompt, so a late poll can still be answered by
    // AnswerDroppedPrompt.
    if (!prompt || std::chrono::steady_clock::now() < prompt->deadline + options.promptCollectTime) return;
    const uint64_t id = prompt->id;
    droppedPrompts.insert_or_assign(prompt->owner, std::move(*prompt));
    prompt.reset();
    ForgetPrompt(id);
}

void VirtualToken::Impl::ForgetPrompt(uint64_t id) {
    // Runs with the main mutex held; each registered handler gets the prompt's id.
    for (const auto& handler : promptDroppedHandlers) handler(id);
}

bool VirtualToken::Impl::AsksFor(const Prompt& asked, const Incoming& in, Opener opener) {
    if (asked.owner != opener || in.header.slot() != asked.in.header.slot() ||
        in.header.mtype() != asked.in.header.mtype())
        return false;
    // A poll must come from the same opener, on the same slot and message type, and its payload
    // must be the get-response form of the asked payload as that was sent, fragmented or not.
    return IsGetResponseFor(asked.in.payload, asked.in.header.kind == kKindFragmented, in.payload);
}

void VirtualToken::Impl::AnswerPrompt(const Incoming& poll, Opener opener) {
    // Past the deadline the handler re-runs with promptExpired set, so it can answer as timed out;
    // answeringPrompt gives it the prompt's id.
    const bool expired = !PromptShowing();
    handlerAwaitsUser = false;
    promptExpired = expired;
    answeringPrompt = prompt->id;
    const Incoming& asked = prompt->in;
    serving = opener;
    servingRequest = &asked;
    Reply reply =
        Dispatch(asked.header.mtype(), asked.header.slot(), asked.header.protectedFlag(), asked.payload);
    servingRequest = nullptr;
    promptExpired = false;
    answeringPrompt = 0;
    // Three outcomes. If the handler answers, the prompt ends. If it keeps waiting past the
    // deadline, the prompt ends and nothing is stored for the poll, so ReadAnswer fails. If it
    // keeps waiting in time, the poll gets the awaiting status again.
    if (!handlerAwaitsUser) {
        prompt.reset();
    } else if (expired) {  // a handler that keeps waiting past the time-out: no answer at all
        prompt.reset();
        return;
    } else {
        reply = Reply{};
        reply.payload = BareStatus(kSwAwaitingUser);
    }
    // Sealed as the answer of the request that asked (its counter and protection).
    Finish(poll, std::move(reply), opener);
}

void VirtualToken::Impl::AnswerDroppedPrompt(const Incoming& poll, Opener opener) {
    // extract removes the dropped prompt while its node keeps it alive through the dispatch; a
    // dropped prompt is always answered as expired.
    const auto node = droppedPrompts.extract(opener);
    const Prompt& asked = node.mapped();
    handlerAwaitsUser = false;
    promptExpired = true;
    answeringPrompt = asked.id;
    serving = opener;
    servingRequest = &asked.in;
    Reply reply = Dispatch(asked.in.header.mtype(), asked.in.header.slot(), asked.in.header.protectedFlag(),
                           asked.in.payload);
    servingRequest = nullptr;
    promptExpired = false;
    answeringPrompt = 0;
    if (handlerAwaitsUser) return;  // as past the time-out: no answer at all
    Finish(poll, std::move(reply), opener);
}

void VirtualToken::Impl::Finish(const Incoming& in, Reply reply, Opener opener) {
    // At most one fault is taken per answer. It is applied to the reply, can force the seal clear,
    // and can change the sealed bytes and length field; when FaultOnAnswer returns false, nothing
    // is stored and ReadAnswer fails.
    const std::optional<Fault> fault = TakeFault();
    FaultOnReply(fault, in.header.mtype(), &reply);
    std::vector<uint8_t> answer = Seal(in, reply, fault && fault->kind == FaultKind::kClearAnswer);
    uint16_t lengthField = uint16_t(answer.size());
    if (!FaultOnAnswer(fault, &answer, &lengthField)) return;
    // One stored answer per opener, which ReadAnswer hands out once.
    pendingAnswers[opener] = EncodeReadTransfer(answer, lengthField);
}

bool VirtualToken::Impl::Unseal(std::span<const uint8_t> bytes, Incoming* in, Reply* reply) {
    // The session key is offered only for an open slot; without one, OpenRequest's kNoChannel
    // becomes the security status.
    Slot& slot = slots[in->header.slot()];
    switch (OpenRequest(bytes, slot.open ? &slot.key : nullptr, CurrentLinkSettings().frameMacIv, &in->header,
                        &in->payload, &in->counter)) {
        case FrameCheck::kOk:
            return true;
        case FrameCheck::kNoChannel:
            reply->linkStatus = kLinkSecurity;
            return false;
        case FrameCheck::kBadMac:
            reply->linkStatus = kLinkBadMac;
            return false;
        default:
            reply->linkStatus = kLinkBadMessage;
            return false;
    }
}

// A fragment is kept until the last one of its request has come; false until then (the pieces
// before the last are acknowledged with an empty answer).
bool VirtualToken::Impl::Reassemble(Incoming* in, Reply* reply) {
    // Requests that are not fragmented pass straight through.
    if (in->header.kind != kKindFragmented) return true;
    // Fragment state lives in the slot, so every piece of one request must arrive on the same
    // slot.
    Slot& slot = slots[in->header.slot()];
    FragmentView view;
    // A piece that does not parse, comes out of order, or belongs to another request (count or
    // sequence changed) is refused, and what was gathered goes with it. A first piece always
    // starts a new request.
    if (!ParseFragment(in->header, in->payload, &view) || view.index() >= view.count() ||
        !(view.index() == 0 || (view.index() == slot.nextFragment && view.count() == slot.fragmentCount &&
                                view.sequence() == slot.fragmentSequence))) {
        slot.DropFragments();
        reply->linkStatus = kLinkBadMessage;
        return false;
    }
    // Worked case: with a count of 3, index 0 starts over, and indexes 1 and 2 must follow with
    // the same count and sequence. After index 2, nextFragment is 3, which completes the request.
    if (view.index() == 0) {
        slot.DropFragments();
        slot.fragmentCount = view.count();
        slot.fragmentSequence = view.sequence();
    }
    slot.fragments.insert(slot.fragments.end(), view.data.begin(), view.data.end());
    slot.nextFragment = view.index() + 1;
    if (slot.nextFragment < slot.fragmentCount) return false;
    // The gathered bytes replace the last fragment's payload, so dispatch sees the whole request.
    in->payload = std::move(slot.fragments);
    slot.DropFragments();
    return true;
}

std::vector<uint8_t> VirtualToken::Impl::Seal(const Incoming& in, const Reply& reply, bool forceClear) {
    Slot& slot = slots[in.header.slot()];
    // Protected only when the request was protected and the slot is open; a clear-answer fault
    // forces the answer clear.
    const bool protect = in.header.protectedFlag() && slot.open && !forceClear;
    // Only SC_REQUEST_CHANNEL sets answerSlot; every other answer goes back on the request's slot,
    // with the request's counter.
    const int answerSlot = reply.answerSlot >= 0 ? reply.answerSlot : in.header.slot();
    std::vector<uint8_t> answer =
        SealAnswer(FrameByte0(in.header.mtype(), answerSlot), reply.linkStatus, reply.payload,
                   protect ? &slot.key : nullptr, in.counter, CurrentLinkSettings().frameMacIv);
    // The slot is reset only after sealing, so a close answer is sealed with the key it ends.
    if (reply.closeAfter) slot = Slot{};
    return answer;
}

VirtualToken::Impl::Reply VirtualToken::Impl::Dispatch(uint8_t mtype, int slot, bool secured,
                                                       std::span<const uint8_t> payload) {
    // Channel commands and in-application APDUs are handled by the token itself; every other
    // message type goes to a registered family handler.
    switch (mtype) {
        case kMtypeChannel:
            return ChannelCommand(slot, secured, payload);
        case kMtypeApplication:
            return ApduCommand(slot, payload);
        default:
            return FamilyCommand(mtype, slot, secured, payload);
    }
}

bool VirtualToken::Impl::AsksForNextPiece(int slotIndex, uint8_t mtype,
                                          std::span<const uint8_t> payload) const {
    // Pending pieces are kept per opener. A request continues them only on the same slot and type,
    // and only as the get-response form of the request that made the long answer.
    const auto it = pieces.find(serving);
    return it != pieces.end() && it->second.slot == slotIndex && it->second.mtype == mtype &&
           IsGetResponseFor(it->second.asked, it->second.askedInFragments, payload);
}

VirtualToken::Impl::Reply VirtualToken::Impl::ApduStyleReply(int slotIndex, uint8_t mtype,
                                                             const std::vector<uint8_t>& data, uint16_t sw,
                                                             bool swAlone) {
    Reply reply;
    // Only ApduCommand asks for this: an error status with no data goes out as a bare status,
    // without the answer tag.
    if (swAlone && data.empty() && sw != kSwOk) {
        reply.payload = BareStatus(sw);
        return reply;
    }
    // The whole answer: 60 L data SW; the body before the SW goes in pieces when it does not fit
    // one frame, and the SW comes with the last piece.
    std::vector<uint8_t> whole = EncodeApduAnswer(kAnswerTag, data, sw);
    if (whole.size() <= kMaxAnswerPayload) {
        reply.payload = std::move(whole);
        return reply;
    }
    // The two SW bytes are cut off and sent with the last piece. Example: a whole answer of 3002
    // bytes leaves a 3000-byte body, sent as pieces of 1024, 1024 and 952 bytes; the first two
    // carry kSwMoreData and the last carries sw.
    whole.resize(whole.size() - 2);
    PendingPieces& rest = pieces[serving];
    rest.slot = slotIndex;
    rest.mtype = mtype;
    // The request that made the answer is kept so later polls can be matched against it; with no
    // servingRequest, an empty payload is recorded.
    rest.asked = servingRequest ? servingRequest->payload : std::vector<uint8_t>{};
    rest.askedInFragments = servingRequest && servingRequest->header.kind == kKindFragmented;
    rest.body = std::move(whole);
    rest.sw = sw;
    // The first piece is sent at once, as the answer to this request.
    return NextPiece();
}

VirtualToken::Impl::Reply VirtualToken::Impl::NextPiece() {
    // The entry for the serving opener has just been filled by ApduStyleReply or found by
    // AsksForNextPiece.
    PendingPieces& rest = pieces[serving];
    Reply reply;
    const size_t n = std::min(kPieceData, rest.body.size());
    const std::span<const uint8_t> chunk(rest.body.data(), n);
    // The last piece carries the stored status and removes the entry; each earlier piece carries
    // kSwMoreData and its bytes are erased from the front of the body.
    const bool last = n == rest.body.size();
    reply.payload = EncodeApduAnswer(kPieceTag, chunk, last ? rest.sw : kSwMoreData);
    if (last) {
        pieces.erase(serving);
    } else {
        rest.body.erase(rest.body.begin(), rest.body.begin() + ptrdiff_t(n));
    }
    return reply;
}

VirtualToken::Impl::Reply VirtualToken::Impl::FamilyCommand(uint8_t mtype, int slotIndex, bool secured,
                                                            std::span<const uint8_t> payload) {
    CommandPayload command;
    Reply reply;
    if (!DecodeCommandPayload(payload, &command)) {
        reply.linkStatus = kLinkBadMessage;
        return reply;
    }
    // A continuation poll is served before the family lookup, so it is answered even when no
    // family is registered for its class.
    if (AsksForNextPiece(slotIndex, mtype, payload)) return NextPiece();
    auto it = families.find({mtype, command.cla});
    if (it == families.end()) {
        // An unregistered pair of type and class gets one of two link statuses, chosen by
        // GroupText for the type.
        reply.linkStatus = GroupText(mtype) ? kLinkUnknownClass : kLinkUnknownCommand;
        return reply;
    }
    FamilyRequest request{mtype,      command.cla, command.ins, command.p1,
                          command.p2, slotIndex,   secured,     command.data};
    request.userTimedOut = promptExpired;
    request.prompt = answeringPrompt;
    TokenContext context{self, state, keyPress, [this](uint8_t* out, size_t n) { Random(out, n); }};
    FamilyAnswer answer = it->second(request, context);
    if (answer.awaitUser) {
        handlerAwaitsUser = true;
        // ProcessFrame or AnswerPrompt sees handlerAwaitsUser and replaces this empty reply.
        return reply;
    }
    // A link error without data goes out as a bare status next to the link status. With data, the
    // usual answer form is used and the link status is kept on it.
    if (answer.linkStatus != kLinkStatusOk && answer.data.empty()) {
        reply.linkStatus = answer.linkStatus;
        reply.payload = BareStatus(answer.sw);
        return reply;
    }
    reply = ApduStyleReply(slotIndex, mtype, answer.data, answer.sw, false);
    reply.linkStatus = answer.linkStatus;
    return reply;
}

VirtualToken::Impl::Reply VirtualToken::Impl::ApduCommand(int slotIndex, std::span<const uint8_t> payload) {
    Apdu apdu;
    Reply reply;
    if (!DecodeWireApdu(payload, &apdu)) {
        // An APDU that does not decode is answered at the APDU level, with an SW and no link
        // error.
        reply.payload = BareStatus(kSwInData);
        return reply;
    }
    // The raw header bytes are kept for the MAC that ChangeDevAuthKey checks over them as sent.
    apdu.header = payload.first(kApduHeaderSize);
    if (AsksForNextPiece(slotIndex, kMtypeApplication, payload)) return NextPiece();
    auto [sw, data] = RunApdu(apdu);
    return ApduStyleReply(slotIndex, kMtypeApplication, data, sw, true);
}

// --- Public face -----------------------------------------------------------------------------

VirtualToken::VirtualToken(VirtualTokenOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}
VirtualToken::~VirtualToken() = default;

bool VirtualToken::RegisterFamily(uint8_t mtype, uint8_t cla, FamilyHandler handler) {
    // Refused: the channel type, application messages of any class but 0x80, type 0, types above
    // 31 and an empty handler. A second registration for the same pair replaces the first.
    if (mtype == kMtypeChannel || (mtype == kMtypeApplication && cla != 0x80) || mtype == 0 || mtype > 31 ||
        !handler)
        return false;
    std::lock_guard lock(impl_->mutex);
    impl_->families[{mtype, cla}] = std::move(handler);
    return true;
}

void VirtualToken::OnPowerOff(std::function<void()> handler) {
    std::lock_guard lock(impl_->mutex);
    // Empty handlers are ignored; the rest run in order whenever the token goes from plugged to
    // unplugged.
    if (handler) impl_->powerOffHandlers.push_back(std::move(handler));
}

void VirtualToken::OnPromptDropped(std::function<void(uint64_t)> handler) {
    std::lock_guard lock(impl_->mutex);
    if (handler) impl_->promptDroppedHandlers.push_back(std::move(handler));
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
// Consumes the remembered random number, so a later ChangeDevAuthKey fails with a MAC error until
// GM_GEN_RANDOM runs again.
std::optional<std::array<uint8_t, 8>> VirtualToken::TakeLastRandom() {
    std::lock_guard lock(impl_->mutex);
    auto last = impl_->lastRandom;
    impl_->lastRandom.reset();
    return last;
}

std::vector<uint8_t> VirtualToken::InquiryData() const {
    std::vector<uint8_t> data(96, 0);
    data[0] = 0x05;  // CD-ROM device
    data[1] = 0x80;  // removable
    data[2] = 0x02;
    data[3] = 0x02;
    // Additional length: 96 - 5 = 91 bytes follow the first five.
    data[4] = uint8_t(data.size() - 5);
    std::memcpy(&data[8], "VXUSB   ", 8);
    std::memcpy(&data[16], "W7702 Norqal    ", 16);
    std::memcpy(&data[32], "1.00", 4);
    return data;
}

VirtualToken::Opener VirtualToken::NewOpener() {
    std::lock_guard lock(impl_->mutex);
    // Ids come from one counter under the mutex, so each call yields a new one.
    return ++impl_->lastOpener;
}

void VirtualToken::CloseOpener(Opener opener) {
    std::lock_guard lock(impl_->mutex);
    impl_->pendingAnswers.erase(opener);
    impl_->pieces.erase(opener);
    // Its prompt ends unanswered, with what was typed at it: what it would have opened stays closed.
    if (impl_->prompt && impl_->prompt->owner == opener) {
        const uint64_t id = impl_->prompt->id;
        impl_->prompt.reset();
        impl_->ForgetPrompt(id);
    }
    impl_->droppedPrompts.erase(opener);
    // So do the channels it requested or opened: nobody else holds their session keys.
    for (auto& slot : impl_->slots)
        if (slot.owner == opener && (slot.open || slot.requested)) slot = Impl::Slot{};
}

bool VirtualToken::WriteFrame(std::span<const uint8_t> bytes, Opener opener) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->plugged) return false;
    if (impl_->recordLimit) {
        // A recordLimit of 0 records nothing; otherwise the oldest frame gives way once the limit
        // is reached. Recording happens before the fault check, so a frame lost to an unplug fault
        // still appears.
        if (impl_->received.size() == impl_->recordLimit) impl_->received.pop_front();
        impl_->received.emplace_back(bytes.begin(), bytes.end());
    }
    // An unplug-before-request fault fires only while it heads the queue with no frames left to
    // skip; the frame is then lost and the write fails.
    if (!impl_->faults.empty() && impl_->faults.front().kind == FaultKind::kUnplugBeforeRequest &&
        impl_->faults.front().skipFrames == 0) {
        impl_->faults.pop_front();
        Unplug();
        return false;
    }
    impl_->ProcessFrame(bytes, opener);
    return true;
}

bool VirtualToken::ReadAnswer(std::vector<uint8_t>* out, Opener opener) {
    std::optional<std::chrono::milliseconds> restart;
    {
        std::lock_guard lock(impl_->mutex);
        auto pending = impl_->pendingAnswers.find(opener);
        if (!impl_->plugged || pending == impl_->pendingAnswers.end()) return false;
        *out = std::move(pending->second);
        impl_->pendingAnswers.erase(pending);
        // A restart scheduled by RestartAfterAnswer is consumed by the first answer read after it.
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
                             uint32_t* transferred, Opener opener) {
    // Zeroed first, so every failure reports no bytes moved.
    if (transferred) *transferred = 0;
    link::DecodedCdb decoded{};
    if (!plugged() || !link::DecodeCdb(cdb, &decoded)) return false;
    switch (decoded.op) {
        case link::CdbOp::Inquiry: {
            if (!dataIn) return false;
            const std::vector<uint8_t> inquiry = InquiryData();
            // Cut to the smallest of the caller's buffer, the 96 inquiry bytes and the allocation
            // length in the CDB.
            const size_t n = std::min({data.size(), inquiry.size(), size_t(decoded.length)});
            std::memcpy(data.data(), inquiry.data(), n);
            if (transferred) *transferred = uint32_t(n);
            return true;
        }
        case link::CdbOp::WriteFrame: {
            const size_t length = decoded.length;
            // The buffer must be exactly the CDB's length, and that length must not exceed
            // kMaxRequestFrame.
            if (dataIn || length != data.size() || length > kMaxRequestFrame) return false;
            if (!WriteFrame(data, opener)) return false;
            if (transferred) *transferred = uint32_t(length);
            return true;
        }
        case link::CdbOp::ReadAnswer: {
            if (!dataIn) return false;
            std::vector<uint8_t> answer;
            if (!ReadAnswer(&answer, opener)) return false;
            // An answer longer than the buffer is cut short, and the rest is lost because
            // ReadAnswer has already removed it.
            const size_t n = std::min(answer.size(), data.size());
            std::memcpy(data.data(), answer.data(), n);
            if (transferred) *transferred = uint32_t(n);
            return true;
        }
    }
    return false;
}

void VirtualToken::Plug() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->plugged) return;
    impl_->plugged = true;
    // generation counts plug-ins, so a caller can detect a replug by a changed value.
    ++impl_->generation;
}

void VirtualToken::Unplug() {
    std::lock_guard lock(impl_->mutex);
    const bool wasPlugged = impl_->plugged;
    impl_->plugged = false;
    // Power-off clears every opener's answers and pieces, the prompt, the dropped prompts, every
    // slot and any waiting key press.
    impl_->pendingAnswers.clear();
    impl_->pieces.clear();
    // The waiting request dies with the power: it is never answered (what was typed goes with the
    // power-off handlers).
    impl_->prompt.reset();
    impl_->droppedPrompts.clear();
    for (auto& slot : impl_->slots) slot = Impl::Slot{};
    impl_->keyPress.CancelOnToken();
    // The handlers run only on a real transition from plugged, so a second Unplug does not call
    // them again; they run with the main mutex held.
    if (wasPlugged)
        for (const auto& handler : impl_->powerOffHandlers) handler();
}

bool VirtualToken::plugged() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->plugged;
}

std::shared_ptr<const void> VirtualToken::OpenMark() const {
    return impl_->openMark;
}

long VirtualToken::openDevices() const {
    // Subtracts the token's own reference, leaving the count of OpenMark handles still alive.
    return impl_->openMark.use_count() - 1;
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

uint64_t VirtualToken::promptShowing() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->PromptShowing() ? impl_->prompt->id : 0;
}

uint64_t VirtualToken::promptPending() const {
    std::lock_guard lock(impl_->mutex);
    // Unlike promptShowing, this also reports a prompt past its deadline that has not yet been
    // dropped; 0 means there is no prompt.
    return impl_->prompt ? impl_->prompt->id : 0;
}

bool VirtualToken::promptStale() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->prompt && !impl_->PromptShowing();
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
    // Masked to 0..7 and used once, by the next SC_REQUEST_CHANNEL.
    impl_->forcedSlot = slot & 7;
}

void VirtualToken::RecordReceivedFrames(size_t maxFrames) {
    std::lock_guard lock(impl_->mutex);
    // Capped at kMaxRecordedFrames; starting a recording clears earlier frames.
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
    // The slot number is masked to 0..7; a slot that is only requested has no key yet and returns
    // false.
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
