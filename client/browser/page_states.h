// What the browser link says of the address in front, shared by the link and the side panel.
#pragma once

#include <cstdint>

inline constexpr int32_t PAGE_NO_ACCOUNT = 8198;     // a recommended site without a saved account
inline constexpr int32_t PAGE_HAS_ACCOUNT = 8199;    // a recommended site with saved accounts
inline constexpr int32_t PAGE_NOT_SUPPORTED = 8200;  // no recommended site, or no token open
