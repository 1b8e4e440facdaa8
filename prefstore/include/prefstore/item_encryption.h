// The encryption of the values in the account files: NQLComm's item encryption with the open
// token. Each call has its own output, and a failure is nullopt, never an empty text.
//
// The calls go to NQLComm as the program links it (nqlcomm_calls): NQLComm.dll in the products,
// its exports in tests that keep virtual tokens in their own process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nqx::prefstore {

std::optional<std::string> EncryptValue(void* device, std::string_view text);
std::optional<std::string> DecryptValue(void* device, std::string_view stored);

}  // namespace nqx::prefstore
