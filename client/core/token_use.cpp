#include "token_use.h"

#include <mutex>

#include "NQLComm.h"

void TokenUse::Close(void** device) {
    if (*device == NQLCOMM_NO_DEVICE) return;
    // A job waiting for the key press would keep its use for up to the token's time-out.
    if (!mutex_.try_lock()) {
        dev_exitExclusiveMode(*device);
        mutex_.lock();
    }
    std::unique_lock lock(mutex_, std::adopt_lock);
    CloseVXDevice(*device);
    *device = NQLCOMM_NO_DEVICE;
}
