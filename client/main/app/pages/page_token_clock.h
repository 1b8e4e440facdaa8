// TokenClockLabel: the overview's clock field. It ticks on its own 100 ms timer while started
// and shows the PC's time minus how far the token's clock is behind, so the page needs no timer
// of the main window and the label stops with the page.
#pragma once

#include <cstdint>

#include "static_ex.h"

class TokenClockLabel : public CStaticEx {
public:
    void Start(uint32_t behindSeconds);
    void Stop();
    bool Running() const { return running_; }
    // Shows the clock at the current time; the timer calls it.
    void Tick();

    void OnTimer(UINT_PTR id);
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    uint32_t behind_ = 0;
    bool running_ = false;
};
