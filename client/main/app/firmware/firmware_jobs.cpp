/*
 * Does the firmware work that runs as queued jobs: fetching the cloud's list, downloading an image
 * and handing a stored image to the token. DownloadFirmware checks the image before writing it
 * into a new file of the download folder and records that path in the job. UpgradeFirmware later
 * reads only a file inside that folder, checks it again and passes its bytes to
 * dev_upgradeFirmware. An image that fails either check is deleted and its verdict named on the
 * debug output.
 */
#include "firmware_jobs.h"

#include <windows.h>

#include <string>

#include "machine_code.h"
#include "client_globals.h"
#include "download_folder.h"
#include "files/file_io.h"
#include "job_queue.h"

namespace {

// Whether path names a file directly inside the download folder, under a name it gives.
bool InDownloadFolder(const std::wstring& path) {
    // With folder "C:\dl" (5 characters), the path must be longer than 6 characters, start with
    // exactly "C:\dl", and have '\' at index 5; "C:\dlx\a.tmp" fails at that character. An empty
    // folder refuses every path.
    const std::wstring folder = DownloadFolder();
    if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != L'\\')
        return false;
    return IsSafeDownloadName(std::wstring_view(path).substr(folder.size() + 1), L".tmp");
}

// The file goes first, so a refused image never stays on disk for the transfer step.
void Refuse(const std::wstring& path, const wchar_t* why) {
    nqx::files::RemoveFile(path);
    ::OutputDebugStringW((std::wstring(L"NQLClient: firmware image refused and deleted: ") + why).c_str());
}

// kOk and any verdict not listed give an empty reason.
const wchar_t* VerdictText(ImageVerdict verdict) {
    switch (verdict) {
        case ImageVerdict::kSize:
            return L"size";
        case ImageVerdict::kMalformed:
            return L"layout";
        case ImageVerdict::kBadSignature:
            return L"signature";
        case ImageVerdict::kWrongGeneration:
            return L"generation";
        default:
            return L"";
    }
}

ImageVerdict Check(const std::optional<MakerKey>& key, const tagDOWNLOAD_MSG& job,
                   std::span<const uint8_t> image) {
    // Without a maker key every image counts as a bad signature, so nothing is written or sent to
    // the token.
    if (!key) return ImageVerdict::kBadSignature;
    return CheckFirmwareImage(*key, GenerationOfModel(job.szModel), image);
}

}  // namespace

tagFIRMWARELIST* FetchFirmwareList(const tagDOWNLOAD_MSG& job) {
    tagFIRMWARELIST* list = nullptr;
    uint32_t count = 0;
    // WM_NET_STATE reports only the call's code; a successful call with no records still returns
    // null below, and the receiver shows the list as failed.
    const uint32_t code = eCloud_GetFirmwareList(MachineCode().c_str(), ToAnsi(job.szModel).c_str(),
                                                 ToAnsi(job.szFirmware).c_str(), &list, &count);
    ::PostMessageW(job.hwndReply, WM_NET_STATE, code == 0 ? 0 : 1, 0);
    if (code == 0 && list && count > 0) return list;
    if (list) FreeDLLMemory(list);
    return nullptr;
}

LPARAM DownloadFirmware(tagDOWNLOAD_MSG& job, const std::optional<MakerKey>& key) {
    // Cleared first, so a download that fails leaves no path for the transfer to read.
    job.szFilePath[0] = L'\0';
    unsigned char* data = nullptr;
    uint32_t length = 0;
    // The last element is forced to a terminator so that HTTP_GET never reads past the field.
    job.szUrl[std::size(job.szUrl) - 1] = L'\0';
    const uint32_t code = HTTP_GET(job.szUrl, &data, &length, job.hwndReply, WM_HTTP_PROGRESS);
    ::PostMessageW(job.hwndReply, WM_NET_STATE, code == 0 ? 0 : 1, 0);
    if (code != 0) return 0;
    const std::span<const uint8_t> image(data, length);
    LPARAM answer = 0;
    const std::wstring path = NewDownloadFile(DownloadFolder());
    if (!path.empty()) {
        lstrcpynW(job.szFilePath, path.c_str(), static_cast<int>(std::size(job.szFilePath)));
        const ImageVerdict verdict = Check(key, job, image);
        if (verdict != ImageVerdict::kOk) {
            Refuse(path, VerdictText(verdict));
            answer = kFirmwareRefused;
        } else if (nqx::files::ReplaceFileAtomically(path, image) == nqx::files::WriteStatus::kOk) {
            answer = 1;
        } else {
            nqx::files::RemoveFile(path);
        }
    }
    FreeDLLMemory(data);
    return answer;
}

TOKEN_STATUS UpgradeFirmware(const tagDOWNLOAD_MSG& job, void* device, const std::optional<MakerKey>& key) {
    // Bounded by the field, so an unterminated path cannot be read past its end.
    const std::wstring path(job.szFilePath, wcsnlen(job.szFilePath, std::size(job.szFilePath)));
    if (!InDownloadFolder(path)) return kJobStatusNoDevice;
    const auto image = nqx::files::ReadFileBounded(path, kMaxFirmwareBytes);
    if (!image) return kJobStatusNoDevice;
    ::PostMessageW(job.hwndReply, WM_FIRMWARE_FILE_READ, 0, 0);
    // Checked again because the file may have changed in the folder since the download wrote it.
    if (const ImageVerdict verdict = Check(key, job, *image); verdict != ImageVerdict::kOk) {
        Refuse(path, VerdictText(verdict));
        return TOKEN_STATUS_BAD_FIRMWARE;
    }
    return dev_upgradeFirmware(device, image->data(), static_cast<uint32_t>(image->size()), job.hwndReply,
                               WM_FIRMWARE_PROGRESS);
}
