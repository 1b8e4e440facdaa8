// Where DeviceWriteUserkey gets the user key: the cloud service issues it for a token's serial
// number (sealed token data, see the virtual token's token_data.h). The cloud client registers
// its fetch here; until one is registered the service counts as unreachable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nqlcomm {

// The cloud's answer for "service unreachable", as the cloud calls give it to the client.
inline constexpr uint32_t kCloudUnreachable = 4;

// Fills *data with the issued data and returns 0, or returns the cloud's failure number.
using UserKeySource = std::function<uint32_t(const std::string& serial, std::vector<uint8_t>* data)>;

void SetUserKeySource(UserKeySource source);
uint32_t FetchUserKey(const std::string& serial, std::vector<uint8_t>* data);

}  // namespace nqlcomm
