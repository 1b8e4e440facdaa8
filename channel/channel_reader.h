// The browser helper object's end of the browser channel: on each tick of a tab whose page has
// completed, takes a request meant for that page's site, acknowledges it and hands over a copy of
// the fill record, leaving no credentials behind in the shared record. Every tab also wipes a
// record that its writer can no longer withdraw: the client ended (killed, crashed) or the
// record's deadline passed.
#pragma once

#include <windows.h>

#include <string_view>

#include "browser_channel.h"
#include "channel_objects.h"

namespace nqx::channel {

enum class TakeResult {
    kUnavailable,  // an object is missing, or a lock could not be had this tick
    kNoRequest,
    kOtherSite,    // a request for another site: left pending for its tab
    kStaleRecord,  // acknowledged, but the fill record is not for this page's site: nothing to fill
    kTaken,
};

class ChannelReader {
public:
    // A tab must not stall its thread: a busy mutex skips the tick.
    static constexpr DWORD kCommandLockTimeoutMs = 20;
    static constexpr DWORD kFillLockTimeoutMs = 500;

    ChannelReader() = default;
    ChannelReader(const ChannelReader&) = delete;
    ChannelReader& operator=(const ChannelReader&) = delete;

    // Opens or creates the four objects; those already open are kept. True when all four are open.
    bool Open();

    // The page URL as the tab shows it. On kTaken `out` holds the record; the caller wipes it
    // (WipeRecord) once the form is filled.
    TakeResult Take(std::wstring_view pageUrl, tagBHOFILLINFO& out);

    // Wipes the fill record and withdraws its request when the record has no live writer or its
    // deadline has passed. Called on every tick, whatever the page. A busy mutex skips the tick.
    void WipeOrphanedRecord();

private:
    void WithdrawCommand();

    win::UniqueHandle cmdMutex_, fillMutex_, cmdMapping_, fillMapping_;
    ChannelView cmdView_, fillView_;
};

// The record's URL (GBK) as wide text; empty when it is not valid GBK.
std::wstring RecordUrl(std::string_view gbk);

}  // namespace nqx::channel
