// What the cloud exports share: reading the caller's narrow texts (ANSI code page, bounded),
// making a call of the protocol table, and writing answers into the caller's buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/cloud_client.h"
#include "guard.h"

namespace nqlcomm {

// A caller's text in the ANSI code page as UTF-8; NULL gives "". Longer than maxBytes gives a
// text the protocol table refuses, never a read past maxBytes + 1.
std::string AnsiIn(const char* text, size_t maxBytes = 4096);
// A caller's UTF-8 text, bounded the same way.
std::string Utf8In(const char* text, size_t maxBytes = 4096);
// The machine code: at most 64 bytes, not necessarily NUL-terminated. Remembered for the calls
// that do not take it.
std::string MachineCodeIn(const char* mcode);

// UTF-8 answer text into a caller's ANSI buffer of size bytes; false (out emptied) when it does
// not fit.
bool AnsiOut(const std::string& utf8, char* out, size_t size);
// Hex answer bytes into a caller's buffer; *length: capacity in, bytes out.
uint32_t BytesOut(const std::string& hex, unsigned char* out, uint32_t* length);

// Runs an export's body, answering kBadRequest should anything throw (no exception leaves the DLL).
template <typename F>
uint32_t Cloud(F&& body) noexcept {
    return Guarded(uint32_t(cloud::code::kBadRequest), std::forward<F>(body));
}

// Makes the call; answer->fields holds the checked answer. The request's texts (passwords and
// check codes among them) are wiped once it is sent.
uint32_t CloudCall(cloud::Op op, nlohmann::json request, cloud::Answer* answer);

// The user key the service issued for a token (DeviceWriteUserkey's source): 0 and the sealed
// data, or the cloud's code.
uint32_t FetchUserKeyFromCloud(const std::string& serial, std::vector<uint8_t>* data);

}  // namespace nqlcomm
