// The action log "_norqal.log" in the data folder: 12-byte records {event code, time}, oldest
// first, that the heartbeat uploads and then cuts from the front. Only the event codes below are
// ever written, so nothing the user typed or read can reach the file, and the file never grows
// beyond kActionLogMaxRecords records (later events are dropped until a heartbeat made room).
// Every access holds ActionLogLock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NQLComm.h"

enum ActionEvent : int32_t {
    kActionStart = 301,  // start-up; the home tab
    kActionBackupTab = 302,
    kActionFirmware = 304,  // the firmware tab; an upgrade started from page 1 or 11
    kActionLogo = 305,
    kActionDataTab = 307,
    kActionSettings = 308,
    kActionQuickLoginTab = 309,
};

inline constexpr size_t kActionRecordSize = 12;
inline constexpr uint32_t kActionLogMaxRecords = 2000;  // 24000 bytes
inline constexpr uint32_t kHeartbeatBatch = 100;
// The client's own version, sent with the heartbeat, the version check and feedback.
inline constexpr char kClientVersion[] = "1.6.0.261";

// Prepares the data folder and the machine code (g_mCode); returns the action-log path, empty
// when the data folder cannot be made.
std::wstring InitDataFolder();

// The log's path in the data folder; empty when there is none.
std::wstring ActionLogPath();

// Appends one record; false for an unknown event, a full log or a log that cannot be opened.
bool AppendAction(const std::wstring& path, int32_t event, int64_t time);
// The first records (at most kHeartbeatBatch); a trailing partial record is not counted.
std::vector<tagACTIONLIST> ReadActionBatch(const std::wstring& path);
// Cuts the first count records, keeping whatever was appended meanwhile.
bool DropActions(const std::wstring& path, uint32_t count);

// The main window's logging of a command: the current time into the data folder's log.
bool LogAction(int32_t event);

// One heartbeat: uploads the first records and cuts them once the service took them; a failed
// upload keeps them for the next one. Posts WM_NET_STATE to reply when records were sent.
void SendHeartbeat(HWND reply, const std::wstring& path);
