// The provider's diagnostic log, "W7702ATL.LOG" in the user's Documents folder; off unless switched
// on. It records names, handles and lengths, never key material, hash values, PINs or plaintext.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace nqx::csp {

bool LogEnabled();
void SetLogVerbose(uint32_t value);

// Appends text; with the header, the thread and local time come first. Never fails the caller.
void WriteCspLog(const char* text, bool header);
// printf-style line with the header, written only while the log is on.
void CspLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hex text of at most 2048 bytes: "%02X " per byte, "  " before every 16th, "\r\n" before every 32nd.
std::string FormatCspHexDump(const uint8_t* data, size_t length);
// Writes a dump line without header while the log is on.
void CspLogDump(const uint8_t* data, size_t length);
// A caller's wide text as a loggable narrow text; "(null)" for none.
std::string LoggableWide(const wchar_t* text);

// Ends an entry point: on failure writes "<name>: FAIL: ErrCode: ..." and keeps the last error.
BOOL CspLogResult(const char* name, BOOL ok);

}  // namespace nqx::csp
