// The firmware jobs of the other thread: the list, the download into the download folder and the
// transfer to the token. An image is checked (maker_signature.h) when it arrives, before it is
// written, and again when it is read back for the token; an image that fails is deleted.
#pragma once

#include <optional>

#include "job_record.h"
#include "maker_signature.h"
#include "NQLComm.h"

// The download job's answer besides 1 (written) and 0 (failed): the image failed its check.
inline constexpr LPARAM kFirmwareRefused = 2;

// eCloud_GetFirmwareList with the record's model and firmware; posts WM_NET_STATE. Returns the
// list (released by the receiver with FreeDLLMemory) or null.
tagFIRMWARELIST* FetchFirmwareList(const tagDOWNLOAD_MSG& job);

// Downloads szUrl into a new file of the download folder, whose path it writes to szFilePath.
// Posts WM_NET_STATE; returns 1, 0 or kFirmwareRefused.
LPARAM DownloadFirmware(tagDOWNLOAD_MSG& job, const std::optional<MakerKey>& key);

// Reads szFilePath (it must lie in the download folder), checks it and hands it to the token.
// Posts WM_FIRMWARE_FILE_READ once read. Returns the token's status, kJobStatusNoDevice when the
// file cannot be read, TOKEN_STATUS_BAD_FIRMWARE when it fails its check (and is deleted).
TOKEN_STATUS UpgradeFirmware(const tagDOWNLOAD_MSG& job, void* device, const std::optional<MakerKey>& key);
