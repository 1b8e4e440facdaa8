/*
 * Fills a buffer from the operating system's cryptographic generator and returns false at the
 * first failed call.
 */
#include "link/system_random.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace nqx::link {

bool SystemRandom(uint8_t* out, size_t n) {
#if defined(_WIN32)
    while (n) {
        const ULONG chunk = n > 0x10000 ? 0x10000 : ULONG(n);
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        out += chunk;
        n -= chunk;
    }
    return true;
#else
    while (n) {
        // getrandom may return fewer bytes than asked for, so the loop advances by what came and
        // asks again for the rest.
        const ssize_t got = ::getrandom(out, n, 0);
        if (got <= 0) return false;
        out += got;
        n -= size_t(got);
    }
    return true;
#endif
}

}  // namespace nqx::link
