// Keeps the token handle open while a job uses it. Jobs on the command thread hold a use for the
// length of their NQLComm call; the user-interface thread closes the handle only after it has
// ended a pending key wait and every use has been given back.
#pragma once

#include <shared_mutex>

class TokenUse {
public:
    // Held by a job around its token call.
    class Hold {
    public:
        explicit Hold(TokenUse& use) : lock_(use.mutex_) {}

    private:
        std::shared_lock<std::shared_mutex> lock_;
    };

    // Closes the handle once no job uses it; sets *device to the no-device value. The pending key
    // wait of a running job is ended first, so that it returns at once.
    void Close(void** device);

private:
    std::shared_mutex mutex_;
};
