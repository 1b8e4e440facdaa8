// The link log: a text record of every frame exchange appended to "W7702ATL.LOG" in the user's
// Documents folder, off by default. Only headers are written: no payload, counter or MAC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nqx::link {

// Appends text (UTF-8) to the log file; with the prefix, "Thread: 0x%08X | " first. Lines that
// cannot be written are dropped.
void WriteLinkLog(const std::string& text, bool withThreadPrefix = false);
// "%02X " per byte, "\r\n" after every 16 bytes and once at the end; at most 2048 characters.
std::string FormatHexDump(std::span<const uint8_t> bytes);
// The decoder's line for a command, ending in "\r\n".
std::string DescribeCommand(uint8_t mtype, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2);
// "%04d/%02d/%02d %02d:%02d:%02d" in local time.
std::string LocalTimestamp();

bool LinkLogEnabled();
void SetLinkLogEnabled(bool on);
// The file: the Documents folder and "W7702ATL.LOG"; empty when the folder is unknown.
std::string LinkLogPath();
// Tests: write to this file instead (empty: back to the Documents folder).
void SetLinkLogPathForTesting(std::string path);

}  // namespace nqx::link
