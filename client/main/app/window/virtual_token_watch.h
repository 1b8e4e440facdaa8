// Arrival and removal of virtual tokens. A real token announces itself through WM_DEVICECHANGE; a
// virtual one (NQX_VIRTUAL_TOKEN) does not, so in builds with the virtual token this thread
// watches the list of tokens NQLComm finds and reports each change to the user-interface thread
// through its ThreadHandler, as a device notification would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "threading/thread.h"
#include "threading/thread_handler.h"

class VirtualTokenWatch : public Thread {
public:
    // The callback runs on the handler's thread with the argument, after each change of the list.
    VirtualTokenWatch(ThreadHandler& handler, ThreadHandler::Callback changed, void* argument,
                      DWORD periodMs = 700);
    ~VirtualTokenWatch() override;

    // Whether this program was asked to use a virtual token (and the build has one).
    static bool Wanted();

protected:
    void Run() override;

private:
    // The attached tokens' paths; nothing when the list could not be read (a token busy with a
    // long command), which says nothing about arrival or removal.
    std::optional<std::vector<std::wstring>> List() const;

    ThreadHandler& handler_;
    ThreadHandler::Callback changed_;
    void* argument_;
    DWORD periodMs_;
};
