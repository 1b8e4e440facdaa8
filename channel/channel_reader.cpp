/*
 * Implements the tab's side: Open gathers the four objects, Take acknowledges a request under the
 * command mutex and then copies the fill record under the fill mutex, and WipeOrphanedRecord
 * clears a record whose stamp shows a writer that has ended or a passed deadline. Views are mapped
 * on first use, so these methods report kUnavailable or return until Open has succeeded.
 */
#include "channel_reader.h"

#include <cstring>

#include "site_check.h"
#include "text/code_page.h"
#include "writer_liveness.h"

namespace nqx::channel {

std::wstring RecordUrl(std::string_view gbk) {
    return text::CodePageToWideStrict(gbk, 936).value_or(std::wstring());
}

bool ChannelReader::Open() {
    if (!cmdMutex_) cmdMutex_ = OpenChannelMutex(BHO_CMD_MUTEX);
    if (!cmdMapping_) cmdMapping_ = OpenChannelMapping(BHO_CMD_MAPPING, sizeof(tagBHOCOMMAND));
    if (!fillMutex_) fillMutex_ = OpenChannelMutex(BHO_FILL_MUTEX);
    if (!fillMapping_) fillMapping_ = OpenChannelMapping(BHO_FILL_MAPPING, sizeof(tagBHOFILLINFO));
    return cmdMutex_ && fillMutex_ && cmdMapping_ && fillMapping_;
}

TakeResult ChannelReader::Take(std::wstring_view pageUrl, tagBHOFILLINFO& out) {
    auto* command = static_cast<tagBHOCOMMAND*>(cmdView_.Get(cmdMapping_.get(), sizeof(tagBHOCOMMAND)));
    auto* fill = static_cast<tagBHOFILLINFO*>(fillView_.Get(fillMapping_.get(), sizeof(tagBHOFILLINFO)));
    if (!command || !fill || !fillMutex_) return TakeResult::kUnavailable;
    {
        ChannelLock locked(cmdMutex_.get(), kCommandLockTimeoutMs);
        if (!locked) return TakeResult::kUnavailable;
        tagBHOCOMMAND copy;
        std::memcpy(&copy, command, sizeof(copy));
        if (copy.nCode != FILL_CODE_REQUEST) return TakeResult::kNoRequest;
        if (!IsPageOfSite(pageUrl, RecordUrl(FieldText(copy.szUrl)))) return TakeResult::kOtherSite;
        // Setting the code to idle acknowledges the request before the fill record is checked, so
        // other tabs then see kNoRequest, and even a stale record consumes the request.
        command->nCode = FILL_CODE_IDLE;
    }
    // The command mutex is released before the fill mutex is taken: the two are never held together.
    ChannelLock locked(fillMutex_.get(), kFillLockTimeoutMs);
    if (!locked) return TakeResult::kUnavailable;
    // The client may have published for another site between the two holds: check the record too.
    if (fill->code != FILL_CODE_REQUEST || !IsPageOfSite(pageUrl, RecordUrl(FieldText(fill->url))))
        return TakeResult::kStaleRecord;
    // The whole record is wiped here, not only the credentials.
    if (IsOrphaned(*fill, NowFileTime())) {
        WipeRecord(*fill);
        return TakeResult::kStaleRecord;
    }
    std::memcpy(&out, fill, sizeof(out));
    // The URL and field locators stay in the shared record; only the user name and password are
    // zeroed.
    WipeCredentials(*fill);
    return TakeResult::kTaken;
}

}  // namespace nqx::channel

namespace nqx::channel {

void ChannelReader::WipeOrphanedRecord() {
    auto* fill = static_cast<tagBHOFILLINFO*>(fillView_.Get(fillMapping_.get(), sizeof(tagBHOFILLINFO)));
    // A look without the lock first: most ticks find nothing, and need not take the mutex.
    if (!fill || !HoldsRequestOrCredentials(*fill)) return;
    {
        ChannelLock locked(fillMutex_.get(), kCommandLockTimeoutMs);
        // Checked again under the lock, since the writer may change the record between the
        // unlocked look and the lock; the short command time-out keeps the tick from stalling.
        if (!locked || !HoldsRequestOrCredentials(*fill) || !IsOrphaned(*fill, NowFileTime())) return;
        WipeRecord(*fill);
    }
    // The request is withdrawn only after the fill mutex is released, so the two mutexes are never
    // held together.
    WithdrawCommand();
}

void ChannelReader::WithdrawCommand() {
    auto* command = static_cast<tagBHOCOMMAND*>(cmdView_.Get(cmdMapping_.get(), sizeof(tagBHOCOMMAND)));
    ChannelLock locked(cmdMutex_.get(), kCommandLockTimeoutMs);
    if (locked && command && command->nCode == FILL_CODE_REQUEST) command->nCode = FILL_CODE_IDLE;
}

}  // namespace nqx::channel
