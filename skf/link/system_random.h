// Bytes from the system's cryptographic random generator (BCryptGenRandom / getrandom).
#pragma once

#include <cstddef>
#include <cstdint>

namespace nqx::link {

bool SystemRandom(uint8_t* out, size_t n);

}  // namespace nqx::link
