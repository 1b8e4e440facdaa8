// The server, downloads, and the calls about releases and uploads: client versions, firmware,
// heartbeat, feedback and the recommended-site list.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NQLComm.h"
#include "cloud_call.h"
#include "files/atomic_writer.h"
#include "core/text_helpers.h"
#include "guard.h"
#include "user_key_source.h"
#include "text/code_page.h"
#include "text/utf8.h"

using namespace nqlcomm;
using cloud::Answer;
using cloud::CloudClient;
using cloud::Op;
namespace rc = cloud::code;

namespace {

// The longest path accepted, in bytes. strnlen scans at most one byte past it, so an overlong path
// is detected without reading to its end.
constexpr size_t kLongestPathBytes = 32767;

// Addresses are ASCII; anything else is refused.
std::string AsciiAddress(const wchar_t* url) {
    // A null url yields an empty string. The loop stops once more than 4096 characters are copied,
    // so the result holds at most 4097.
    std::string out;
    for (const wchar_t* p = url; p && *p && out.size() <= 4096; ++p) {
        // A single character above 0x7E makes the whole result empty, not just shorter.
        if (*p > 0x7E) return {};
        out += char(*p);
    }
    return out;
}

// Progress to the caller's window, at most every quarter megabyte and at the end.
cloud::HttpClient::Progress PostProgress(void* reply, uint32_t message) {
    // Without a window there is no progress callback at all.
    if (!reply) return nullptr;
    return [hwnd = static_cast<HWND>(reply), message, last = uint64_t(0)](uint64_t total,
                                                                          uint64_t received) mutable {
        // A post is skipped unless this is the first report (received 0), the last (received
        // equals total), or 262144 bytes have arrived since the last post. For example, with last
        // at 0, 100000 is skipped and 300000 is posted and becomes the new last.
        if (received != 0 && received != total && received - last < 256 * 1024) return;
        last = received;
        ::PostMessageW(hwnd, message, WPARAM(total), LPARAM(received));
    };
}

// The size is in wchar_t units. When the converted text plus its terminator does not fit, the
// answer is false and out is left untouched.
bool WideOut(const std::string& utf8, wchar_t* out, size_t size) {
    const std::wstring text = nqx::text::Utf8ToWide(utf8);
    if (text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return true;
}

void NoteAnnouncedFile(const Answer& a) {
    // A digest is noted for the announced url only when the answer's sha256 field decodes as hex.
    // Otherwise nothing is recorded.
    if (auto digest = FromHex(cloud::TextField(a.fields, "sha256")))
        CloudClient::Instance().NoteDigest(cloud::TextField(a.fields, "url"), std::move(*digest));
}

}  // namespace

NQLCOMM_API int HTTP_Set_Server(const char* address) {
    return Guarded(-1, [&] {
        // The cloud user-key source is installed on every call, before the address is checked, so
        // it is in place even when SetServer refuses the address.
        SetUserKeySource(FetchUserKeyFromCloud);
        return CloudClient::Instance().SetServer(Utf8In(address, 2048)) ? 0 : -1;
    });
}

NQLCOMM_API void HTTP_Cancel(void) {
    CloudClient::Instance().Cancel();
}

NQLCOMM_API uint32_t HTTP_GET(const wchar_t* url, unsigned char** data, uint32_t* length, void* reply,
                              uint32_t message) {
    // The outputs are reset before any network work, so every failure leaves null and 0 behind.
    if (!data || !length) return rc::kBadRequest;
    *data = nullptr;
    *length = 0;
    return Cloud([&] {
        // The whole body is collected in memory. Download is given kMaxMemoryDownloadBytes as its
        // bound, and the piece callback always answers true to keep receiving.
        std::vector<uint8_t> body;
        const uint32_t c = CloudClient::Instance().Download(
            AsciiAddress(url), cloud::kMaxMemoryDownloadBytes,
            [&](std::span<const uint8_t> piece) {
                body.insert(body.end(), piece.begin(), piece.end());
                return true;
            },
            PostProgress(reply, message));
        if (c != rc::kOk) return c;
        // At least one byte is allocated, so an empty body still hands out a non-null block. Its
        // length is 0, and the caller releases it with FreeDLLMemory, which calls std::free.
        auto* out = static_cast<unsigned char*>(std::malloc(body.empty() ? 1 : body.size()));
        if (!out) return rc::kFileFailed;
        if (!body.empty()) std::memcpy(out, body.data(), body.size());
        *data = out;
        *length = uint32_t(body.size());
        return rc::kOk;
    });
}

NQLCOMM_API uint32_t eCloud_downloadFile(const char* address, const char* path) {
    // The path is ANSI text, like every narrow text of the cloud calls.
    const size_t pathBytes = path ? strnlen(path, kLongestPathBytes + 1) : 0;
    // The path must hold between 1 and 32767 bytes.
    if (pathBytes == 0 || pathBytes > kLongestPathBytes) return rc::kBadRequest;
    const std::wstring target = nqx::text::AnsiToWide({path, pathBytes});
    // An ANSI path whose conversion gives empty text is refused before anything is created on
    // disk.
    if (target.empty()) return rc::kBadRequest;
    return Cloud([&] {
        const std::string from = Utf8In(address, 2048);
        // The address is checked before the writer opens, so a bad address never creates a file
        // beside the target.
        if (!cloud::ParseServerAddress(from)) return rc::kBadRequest;
        // Written beside the target and renamed over it only when whole: a cancelled or failed
        // download leaves the old file and no part of the new one.
        nqx::files::AtomicFileWriter file;
        if (!file.Open(target)) return rc::kFileFailed;
        const uint32_t c = CloudClient::Instance().Download(
            from, cloud::kMaxDownloadBytes, [&](std::span<const uint8_t> piece) { return file.Write(piece); },
            nullptr);
        if (c != rc::kOk) return c;
        // Only a successful download reaches Commit, and a failed commit is reported as a file
        // failure.
        return file.Commit() == nqx::files::WriteStatus::kOk ? rc::kOk : rc::kFileFailed;
    });
}

NQLCOMM_API uint32_t eCloud_GetClientList(const char* mcode, const char* version, tagNEWVERSIONINFO* info) {
    if (!info) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        const uint32_t c =
            CloudCall(Op::kClientList, {{"mcode", MachineCodeIn(mcode)}, {"version", AnsiIn(version)}}, &a);
        if (c != rc::kOk) return c;
        // The record is cleared only after the call succeeds, so a failed call leaves the caller's
        // record as it was. If a field does not fit, the record keeps whatever was written before
        // the overflow.
        std::memset(info, 0, sizeof *info);
        if (!AnsiOut(cloud::TextField(a.fields, "version"), info->szVersion, sizeof info->szVersion) ||
            !AnsiOut(cloud::TextField(a.fields, "url"), info->szUrl, sizeof info->szUrl))
            return rc::kBadAnswer;
        // The digest is noted only after both fields have fitted into the record.
        NoteAnnouncedFile(a);
        return rc::kOk;
    });
}

NQLCOMM_API uint32_t eCloud_HeartBeat(const char* mcode, const char* version, const tagACTIONLIST* records,
                                      uint32_t count) {
    // At most 1000 records are sent. They travel as the hex of their raw struct bytes, two digits
    // per byte, so 3 records take 6 times sizeof(tagACTIONLIST) characters.
    constexpr uint32_t kMaxRecords = 1000;
    if ((!records && count) || count > kMaxRecords) return rc::kBadRequest;
    return Cloud([&] {
        const auto* bytes = reinterpret_cast<const uint8_t*>(records);
        Answer a;
        return CloudCall(Op::kHeartBeat,
                         {{"mcode", MachineCodeIn(mcode)},
                          {"version", AnsiIn(version)},
                          {"actions", ToHex({bytes, size_t(count) * sizeof(tagACTIONLIST)})}},
                         &a);
    });
}

NQLCOMM_API uint32_t eCloud_GetFirmwareList(const char* mcode, const char* model, const char* firmware,
                                            tagFIRMWARELIST** list, uint32_t* count) {
    // Both outputs are cleared before the call, so a failure leaves null and a count of 0.
    if (!list || !count) return rc::kBadRequest;
    *list = nullptr;
    *count = 0;
    return Cloud([&] {
        Answer a;
        const uint32_t c = CloudCall(
            Op::kFirmwareList,
            {{"mcode", MachineCodeIn(mcode)}, {"model", AnsiIn(model)}, {"firmware", AnsiIn(firmware)}}, &a);
        if (c != rc::kOk) return c;
        // The block is zero-filled, so the text fields start terminated. The caller frees it with
        // FreeDLLMemory, and it is freed here if any field fails to fit.
        auto* record = static_cast<tagFIRMWARELIST*>(std::calloc(1, sizeof(tagFIRMWARELIST)));
        if (!record) return rc::kFileFailed;
        if (!WideOut(cloud::TextField(a.fields, "version"), record->szVersion,
                     std::size(record->szVersion)) ||
            !WideOut(cloud::TextField(a.fields, "date"), record->szDate, std::size(record->szDate)) ||
            !WideOut(cloud::TextField(a.fields, "notes"), record->szNotes, std::size(record->szNotes)) ||
            !WideOut(cloud::TextField(a.fields, "url"), record->szUrl, std::size(record->szUrl))) {
            std::free(record);
            return rc::kBadAnswer;
        }
        NoteAnnouncedFile(a);
        *list = record;
        *count = 1;
        return rc::kOk;
    });
}

NQLCOMM_API uint32_t eCloud_userFeedback(const char* serial, const char* clientVersion, const char* firmware,
                                         const char* extra, const char* site, const char* browser,
                                         const char* system, const char* osName) {
    // The feedback answer's fields are not read; only the call's result code is returned.
    return Cloud([&] {
        Answer a;
        return CloudCall(Op::kFeedback,
                         {{"serial", Utf8In(serial)},
                          {"clientVersion", Utf8In(clientVersion)},
                          {"firmware", Utf8In(firmware)},
                          {"extra", Utf8In(extra)},
                          {"site", Utf8In(site)},
                          {"browser", Utf8In(browser)},
                          {"system", Utf8In(system)},
                          {"osName", Utf8In(osName)}},
                         &a);
    });
}

NQLCOMM_API uint32_t eCloud_getSysRecommandServerPath(const char* clientVersion, const char* localVersion,
                                                      char* address, int32_t* version) {
    // The address buffer is taken to hold NQLCOMM_SITE_ADDRESS_SIZE bytes.
    if (!address || !version) return rc::kBadRequest;
    return Cloud([&] {
        Answer a;
        const uint32_t c =
            CloudCall(Op::kRecommendList,
                      {{"clientVersion", AnsiIn(clientVersion)}, {"localVersion", AnsiIn(localVersion)}}, &a);
        if (c != rc::kOk) return c;
        if (!AnsiOut(cloud::TextField(a.fields, "url"), address, NQLCOMM_SITE_ADDRESS_SIZE))
            return rc::kBadAnswer;
        *version = int32_t(cloud::NumberField(a.fields, "version"));
        return rc::kOk;
    });
}
