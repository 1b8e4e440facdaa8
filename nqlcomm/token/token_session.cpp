/*
 * TokenSession drives one open token through its command channel: each operation encodes its
 * request, hands it to Send, and turns the reply into a status code, giving kStatusBadAnswer when
 * a reply does not match what was asked. Send also records the number of any key-press wait in the
 * shared atomic lastWait_. Operations that need the user's key press go through AwaitKey, which
 * polls Response with the number of its own wait. Long transfers (entry pages, backup and restore
 * pieces, firmware pieces) loop by offset and check every reply's sizes against the total, so a
 * token cannot make a loop run without end.
 */
#include "token_session.h"

#include <algorithm>
#include <thread>

#include "base/byte_reader.h"
#include "base/byte_writer.h"

namespace nqlcomm {

uint32_t TokenSession::ReadSerial(std::string* serial) {
    Reply r = Send(proto::kReadInfo, {}, proto::kReadSerial);
    if (r.status != proto::kOk) return r.status;
    // A longer answer is refused and leaves *serial untouched; an empty answer yields an empty
    // serial.
    if (r.data.size() > 16) return kStatusBadAnswer;
    serial->assign(r.data.begin(), r.data.end());
    return r.status;
}

uint32_t TokenSession::ReadInformation(proto::DeviceInformation* info) {
    Reply r = Send(proto::kReadInfo, {}, proto::kReadInformation);
    if (r.status != proto::kOk) return r.status;
    // A reply that does not decode is reported as kStatusBadAnswer even though the token answered
    // kOk.
    return proto::DecodeInformation(r.data, info) ? r.status : kStatusBadAnswer;
}

uint32_t TokenSession::ReadStatus(proto::StatusWords* words) {
    Reply r = Send(proto::kReadInfo, {}, proto::kReadStatus);
    if (r.status != proto::kOk) return r.status;
    return proto::DecodeStatus(r.data, words) ? r.status : kStatusBadAnswer;
}

uint32_t TokenSession::Login(std::span<const uint8_t> pin) {
    return Send(proto::kDeviceLogin, pin).status;
}

uint32_t TokenSession::SetParams(const proto::ParamsRequest& params) {
    return Send(proto::kDeviceSetParams, proto::EncodeParams(params)).status;
}

uint32_t TokenSession::StartPin(uint8_t mode) {
    return Send(proto::kDevicePin, {}, mode).status;
}

uint32_t TokenSession::SendInput(std::span<const uint8_t> bytes) {
    return Send(proto::kDeviceInput, bytes).status;
}

// The poll command is recognised by the address of its CommandInfo, so only the kDeviceResponse
// object itself is kept out of lastWait_; its replies answer a wait that is already recorded
// rather than starting a new one.
Reply TokenSession::Send(const proto::CommandInfo& c, std::span<const uint8_t> data, uint8_t p1, uint8_t p2) {
    Reply r = channel_.Exchange(c, p1, p2, data);
    if (const std::optional<uint32_t> op = WaitNumber(r); op && &c != &proto::kDeviceResponse) {
        // The token numbers its waits upwards: a thread that stores late must not replace the
        // number of a wait that began after its own.
        uint32_t seen = lastWait_.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once lastWait_ already
        // holds op or more. Example: lastWait_ is 5; a thread with 3 leaves it, and a thread with
        // 7 stores 7.
        while (seen < *op && !lastWait_.compare_exchange_weak(seen, *op)) {
        }
    }
    return r;
}

std::optional<uint32_t> TokenSession::WaitNumber(const Reply& r) {
    nqx::ByteReader reader(r.data);
    uint32_t op = 0;
    // Only a waiting-for-key reply whose data is exactly four little-endian bytes with a nonzero
    // value counts; trailing bytes or a zero yield no number.
    if (r.status != proto::kWaitingForKey || !reader.ReadU32Le(&op) || !reader.empty() || op == 0)
        return std::nullopt;
    return op;
}

uint32_t TokenSession::Response() {
    // Answers the newest wait recorded by any thread, not necessarily the caller's own.
    return Response(lastWait_.load());
}

uint32_t TokenSession::Response(uint32_t op) {
    // Zero means no number is known, so the poll goes out with empty data.
    if (op == 0) return Send(proto::kDeviceResponse).status;
    nqx::ByteWriter w;
    w.WriteU32Le(op);
    return Send(proto::kDeviceResponse, w.written()).status;
}

uint32_t TokenSession::ExitExclusive() {
    return Send(proto::kDeviceExitExclusive).status;
}

uint32_t TokenSession::AddItem(const proto::Entry& entry) {
    // A new item always carries its category.
    return Send(proto::kItemCreate, proto::EncodeItemRequest({entry, true})).status;
}

uint32_t TokenSession::UpdateItem(const proto::Entry& entry, bool hasCategory, bool takesPassword) {
    // takesPassword becomes a P1 flag; hasCategory goes into the encoded request.
    return Send(proto::kItemUpdate, proto::EncodeItemRequest({entry, hasCategory}),
                takesPassword ? proto::kUpdateTakesPassword : 0)
        .status;
}

uint32_t TokenSession::DeleteItem(const std::u16string& title) {
    return Send(proto::kItemDelete, proto::EncodeTitle(title)).status;
}

uint32_t TokenSession::ShowItem(const std::u16string& title) {
    return Send(proto::kItemQuery, proto::EncodeTitle(title)).status;
}

uint32_t TokenSession::RenameCategory(int32_t id, const std::u16string& oldName,
                                      const std::u16string& newName) {
    return Send(proto::kItemRenameCategory, proto::EncodeRenameCategory({id, oldName, newName})).status;
}

uint32_t TokenSession::RetitleItem(const std::u16string& oldTitle, const std::u16string& newTitle) {
    return Send(proto::kItemRetitle, proto::EncodeRetitle({oldTitle, newTitle})).status;
}

// Each page is asked for by the index of the next entry, split over P1 and P2; the index must fit
// in 16 bits. Example: with a total of 5 served as pages of 3 and 2, the requests start at 0 and
// then 3, and the loop returns at 5. A total of 0 with an empty first page returns kOk with no
// entries.
uint32_t TokenSession::Enumerate(const proto::CommandInfo& c, std::vector<proto::Entry>* out) {
    out->clear();
    for (;;) {
        const uint32_t start = uint32_t(out->size());
        if (start > 0xFFFF) return kStatusBadAnswer;
        Reply r = Send(c, {}, proto::PageP1(start), proto::PageP2(start));
        if (r.status != proto::kOk) return r.status;
        proto::EntryPage page;
        if (!proto::DecodePage(r.data, &page)) return kStatusBadAnswer;
        // A page that brings nothing new while entries are missing would never end.
        if (page.entries.empty() && start < page.total) return kStatusBadAnswer;
        // With the check above, every accepted page moves out closer to the total without passing
        // it, so the equality test below is reached.
        if (start + page.entries.size() > page.total) return kStatusBadAnswer;
        out->insert(out->end(), page.entries.begin(), page.entries.end());
        if (out->size() == page.total) return proto::kOk;
    }
}

uint32_t TokenSession::EnumItems(std::vector<proto::Entry>* items) {
    return Enumerate(proto::kItemReadBatch, items);
}

uint32_t TokenSession::AddNote(const proto::NoteRequest& note) {
    return Send(proto::kNoteCreate, proto::EncodeNoteRequest(note)).status;
}

uint32_t TokenSession::UpdateNote(const proto::NoteRequest& note) {
    return Send(proto::kNoteUpdate, proto::EncodeNoteRequest(note)).status;
}

uint32_t TokenSession::DeleteNote(const std::u16string& title) {
    return Send(proto::kNoteDelete, proto::EncodeTitle(title)).status;
}

uint32_t TokenSession::ShowNote(const std::u16string& title) {
    return Send(proto::kNoteQuery, proto::EncodeTitle(title)).status;
}

uint32_t TokenSession::EnumNotes(std::vector<proto::Entry>* notes) {
    return Enumerate(proto::kNoteRead, notes);
}

// With no wait number in the first reply, op is 0 and each poll goes out bare. Polling goes on,
// pollInterval apart, for as long as the token answers that it is waiting.
uint32_t TokenSession::AwaitKey(const Reply& first, const std::function<void()>& onConfirmed) {
    // Polls for this operation only: once it is abandoned, the outcome of a later one is not its.
    const uint32_t op = WaitNumber(first).value_or(0);
    uint32_t status = first.status;
    while (status == proto::kWaitingForKey) {
        std::this_thread::sleep_for(pollInterval);
        status = Response(op);
    }
    // Abandoned from another thread: the token no longer has the operation.
    if (status == proto::kNoWait) return proto::kCancelledOnToken;
    // onConfirmed runs only after a confirmed success, before the caller sends anything further.
    if (status == proto::kOk && onConfirmed) onConfirmed();
    return status;
}

uint32_t TokenSession::Backup(std::vector<uint8_t>* blob, const std::function<void()>& onConfirmed) {
    // The key press is awaited before any part of the backup is read.
    const uint32_t status = AwaitKey(Send(proto::kBackup, {}, proto::kBackupStart), onConfirmed);
    if (status != proto::kOk) return status;
    std::vector<uint8_t> out;
    for (;;) {
        nqx::ByteWriter offset;
        offset.WriteU32Le(uint32_t(out.size()));
        Reply r = Send(proto::kBackup, offset.written(), proto::kBackupRead);
        // On any failure *blob keeps its former contents; it is only replaced once the whole blob
        // has arrived.
        if (r.status != proto::kOk) return r.status;
        nqx::ByteReader reader(r.data);
        uint32_t total = 0;
        // Every piece but the last is full, so a token cannot keep the loop going with crumbs.
        if (!reader.ReadU32Le(&total) || total > proto::kMaxBlob || total <= out.size() ||
            reader.remaining() != std::min(proto::kBlobPiece, size_t(total) - out.size())) {
            return kStatusBadAnswer;
        }
        out.insert(out.end(), reader.data(), reader.data() + reader.remaining());
        if (out.size() == total) break;
    }
    *blob = std::move(out);
    return proto::kOk;
}

uint32_t TokenSession::Restore(std::span<const uint8_t> blob, const std::function<void()>& onConfirmed) {
    // Empty or oversized blobs are refused before any frame is sent.
    if (blob.empty() || blob.size() > proto::kMaxBlob) return kStatusBadArgument;
    nqx::ByteWriter begin;
    begin.WriteU32Le(uint32_t(blob.size()));
    if (const uint32_t s = Send(proto::kRestore, begin.written(), proto::kRestoreBegin).status;
        s != proto::kOk)
        return s;
    // Each piece is prefixed with its offset; a failed piece ends the restore before the finish is
    // sent, so no key press is asked for.
    for (size_t offset = 0; offset < blob.size(); offset += proto::kBlobPiece) {
        nqx::ByteWriter piece;
        piece.WriteU32Le(uint32_t(offset));
        piece.WriteBytes(blob.subspan(offset, std::min(proto::kBlobPiece, blob.size() - offset)));
        if (const uint32_t s = Send(proto::kRestore, piece.written(), proto::kRestorePiece).status;
            s != proto::kOk) {
            return s;
        }
    }
    return AwaitKey(Send(proto::kRestore, {}, proto::kRestoreFinish), onConfirmed);
}

uint32_t TokenSession::WriteTokenData(std::span<const uint8_t> data) {
    // Empty or oversized data is refused without contacting the token.
    if (data.empty() || data.size() > proto::kMaxTokenData) return kStatusBadArgument;
    return Send(proto::kUserKeyDownload, data).status;
}

uint32_t TokenSession::ResetCode(std::string* code) {
    Reply r = Send(proto::kDeviceResetCode);
    if (r.status != proto::kOk) return r.status;
    // The code must be exactly kResetCodeDigits ASCII digits; anything else is kStatusBadAnswer
    // and *code is not touched.
    if (r.data.size() != proto::kResetCodeDigits ||
        !std::all_of(r.data.begin(), r.data.end(), [](uint8_t c) { return c >= '0' && c <= '9'; })) {
        return kStatusBadAnswer;
    }
    code->assign(r.data.begin(), r.data.end());
    return proto::kOk;
}

uint32_t TokenSession::UpgradeFirmware(std::span<const uint8_t> image,
                                       const std::function<void(uint32_t, uint32_t)>& progress) {
    // The size is checked before the token is asked anything; if reading the information then
    // fails, nothing is sent to start the download.
    if (image.size() < proto::kMinFirmwareImage || image.size() > proto::kMaxFirmwareImage) {
        return kStatusBadArgument;
    }
    // The windows tell the user what to do from the first progress report: the second generation
    // asks for its key when it arrives, the first shows its authorisation note until it arrives.
    proto::DeviceInformation info;
    if (const uint32_t s = ReadInformation(&info); s != proto::kOk) return s;
    // An empty model counts as the first generation.
    const bool secondGeneration = !info.model.empty() && info.model[0] == u'Q';
    const auto report = [&](uint32_t done) {
        // Progress is reported as (image size, bytes sent so far).
        if (progress) progress(uint32_t(image.size()), done);
    };
    nqx::ByteWriter begin;
    begin.WriteU32Le(uint32_t(image.size()));
    const Reply started = Send(proto::kFirmwareDownload, begin.written(), proto::kFirmwareBegin);
    if (started.status == proto::kWaitingForKey && secondGeneration) report(0);
    const uint32_t status = AwaitKey(started, nullptr);
    if (status != proto::kOk) return status;
    if (!secondGeneration) report(0);
    for (size_t offset = 0; offset < image.size(); offset += proto::kBlobPiece) {
        nqx::ByteWriter piece;
        piece.WriteU32Le(uint32_t(offset));
        const size_t n = std::min(proto::kBlobPiece, image.size() - offset);
        piece.WriteBytes(image.data() + offset, n);
        if (const uint32_t s = Send(proto::kFirmwareDownload, piece.written(), proto::kFirmwarePiece).status;
            s != proto::kOk) {
            return s;
        }
        report(uint32_t(offset + n));
    }
    // The finish is not awaited for a key press; its status is returned as it is.
    return Send(proto::kFirmwareDownload, {}, proto::kFirmwareFinish).status;
}

uint32_t TokenSession::BackupKey(uint8_t mode) {
    return Send(proto::kDeviceBackupKey, {}, mode).status;
}

uint32_t TokenSession::EncryptItem(std::span<const uint8_t> plain, std::string* text) {
    // The encrypted reply is handed back as Base64 text.
    if (plain.size() > proto::kMaxItemValue) return kStatusBadArgument;
    Reply r = Send(proto::kItemEncrypt, plain);
    if (r.status != proto::kOk) return r.status;
    *text = Base64Encode(r.data);
    return r.status;
}

uint32_t TokenSession::DecryptItem(std::string_view text, std::vector<uint8_t>* plain) {
    auto sealed = Base64Decode(text);
    // Text that is not valid Base64 is rejected without sending a frame.
    if (!sealed) return proto::kItemDataInvalid;
    Reply r = Send(proto::kItemDecrypt, *sealed);
    if (r.status != proto::kOk) {
        // Any bytes returned with a failure are overwritten before the reply is destroyed; on
        // success they move into *plain.
        std::fill(r.data.begin(), r.data.end(), uint8_t(0));
        return r.status;
    }
    *plain = std::move(r.data);
    return proto::kOk;
}

}  // namespace nqlcomm
