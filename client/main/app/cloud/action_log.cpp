/*
 * Keeps the action log as fixed 12-byte records, each a 4-byte event code and an 8-byte time, both
 * little-endian. AppendAction adds one at the end. ReadActionBatch takes up to kHeartbeatBatch
 * from the front. DropActions cuts that many from the front by sliding the rest down.
 * SendHeartbeat chains the last three: read a batch, upload it, cut it only when the service
 * accepted it, then post the network state. Each file access holds ActionLogLock.
 */
#include "action_log.h"

#include <windows.h>

#include <algorithm>
#include <ctime>

#include "machine_code.h"
#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "client_globals.h"
#include "files/data_folder.h"
#include "win/handles.h"

namespace {

// The allow-list that AppendAction checks; an event not listed here, such as 303, is refused
// before the log is opened.
constexpr int32_t kEvents[] = {kActionStart,   kActionBackupTab, kActionFirmware,     kActionLogo,
                               kActionDataTab, kActionSettings,  kActionQuickLoginTab};

nqx::win::UniqueFile OpenLog(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
    return nqx::win::UniqueFile(
        ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr));
}

// Seeks to an absolute offset, then reads; got can be smaller than size near the end, and 0 at or
// past it.
bool ReadAt(HANDLE file, int64_t offset, void* buffer, DWORD size, DWORD* got) {
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::ReadFile(file, buffer, size, got, nullptr);
}

// True only when every byte was written, so a short write counts as failure.
bool WriteAt(HANDLE file, int64_t offset, const void* data, DWORD size) {
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    DWORD written = 0;
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
           ::WriteFile(file, data, size, &written, nullptr) && written == size;
}

}  // namespace

std::wstring InitDataFolder() {
    const std::wstring folder = nqx::files::DataFolder();
    if (folder.empty()) return {};
    // Cleared first, so whatever Init_mCode does not write holds zeros rather than earlier
    // contents.
    std::fill(std::begin(g_mCode), std::end(g_mCode), 0);
    Init_mCode((folder + L"\\_mcode_v2").c_str(), g_mCode, sizeof g_mCode);
    return folder + L"\\_norqal.log";
}

std::wstring ActionLogPath() {
    const std::wstring folder = nqx::files::DataFolder();
    return folder.empty() ? std::wstring() : folder + L"\\_norqal.log";
}

bool AppendAction(const std::wstring& path, int32_t event, int64_t time) {
    if (std::find(std::begin(kEvents), std::end(kEvents), event) == std::end(kEvents)) return false;
    CSingleLock lock(&ActionLogLock, TRUE);
    auto file = OpenLog(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) return false;
    // A full log refuses new events: 24000 bytes / 12 = 2000 records reaches the limit, and so
    // does a file with a trailing partial record, such as 24005 bytes.
    if (size.QuadPart / kActionRecordSize >= kActionLogMaxRecords) return false;
    nqx::ByteWriter record;
    record.WriteU32Le(static_cast<uint32_t>(event));
    record.WriteU64Le(static_cast<uint64_t>(time));
    const auto bytes = record.Take();
    // Written at the current end; a file just created by OPEN_ALWAYS has size 0, so its first
    // record lands at offset 0.
    return WriteAt(file.get(), size.QuadPart, bytes.data(), static_cast<DWORD>(bytes.size()));
}

std::vector<tagACTIONLIST> ReadActionBatch(const std::wstring& path) {
    uint8_t buffer[kHeartbeatBatch * kActionRecordSize];
    DWORD got = 0;
    {
        // The lock covers only the read; the records are decoded after it is released.
        CSingleLock lock(&ActionLogLock, TRUE);
        auto file =
            OpenLog(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        if (!file || !ReadAt(file.get(), 0, buffer, sizeof buffer, &got)) return {};
    }
    std::vector<tagACTIONLIST> records;
    // A partial record at the end is ignored: 30 bytes read becomes 24, which is two records.
    nqx::ByteReader reader(std::span<const uint8_t>(buffer, got - got % kActionRecordSize));
    uint32_t event = 0;
    uint64_t time = 0;
    while (reader.ReadU32Le(&event) && reader.ReadU64Le(&time))
        records.push_back({static_cast<int32_t>(event), static_cast<int64_t>(time)});
    return records;
}

bool DropActions(const std::wstring& path, uint32_t count) {
    if (count == 0) return true;
    CSingleLock lock(&ActionLogLock, TRUE);
    auto file =
        OpenLog(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file) return false;
    // The chunk is as large as the part being cut, so the read offset always stays that far ahead
    // of the write offset. For 5 records (60 bytes) and count 3, bytes 36 to 59 move to 0, the
    // next read returns 0, and the file is cut to 24 bytes, leaving 2 records. If count is larger
    // than the number of records, the first read returns nothing and the file becomes empty.
    std::vector<uint8_t> chunk(count * kActionRecordSize);
    int64_t from = chunk.size(), to = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadAt(file.get(), from, chunk.data(), static_cast<DWORD>(chunk.size()), &got)) return false;
        if (got == 0) break;
        if (!WriteAt(file.get(), to, chunk.data(), got)) return false;
        from += got;
        to += got;
    }
    LARGE_INTEGER end{};
    end.QuadPart = to;
    return ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
}

bool LogAction(int32_t event) {
    const std::wstring path = ActionLogPath();
    return !path.empty() && AppendAction(path, event, std::time(nullptr));
}

void SendHeartbeat(HWND reply, const std::wstring& path) {
    const std::vector<tagACTIONLIST> records = ReadActionBatch(path);
    if (records.empty()) return;
    // The upload runs without the lock: records appended meanwhile lie behind the sent ones.
    const uint32_t code = eCloud_HeartBeat(MachineCode().c_str(), kClientVersion, records.data(),
                                           static_cast<uint32_t>(records.size()));
    // The batch is cut only after an accepted upload; the state posted is 0 on success and 1 on
    // failure, which OnNetState turns into the online or offline texts.
    if (code == 0) DropActions(path, static_cast<uint32_t>(records.size()));
    ::PostMessageW(reply, WM_NET_STATE, code == 0 ? 0 : 1, 0);
}
