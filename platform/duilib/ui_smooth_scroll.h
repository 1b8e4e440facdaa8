// The smooth scroll of a list on the mouse wheel: each notch adds to a pixel delta, which a timer
// then spends in steps that shrink quadratically, so the list glides to a stop.
#pragma once

#include <windows.h>

#include "duilib/duilib_export.h"

namespace DuiLib {

class UILIB_API CSmoothScroll {
public:
    static constexpr UINT kTimerId = 10;
    static constexpr UINT kTimerPeriodMs = 50;
    static constexpr int kMaxDelta = 100;

    // A wheel notch: direction 0 up, 1 down (the low word of the event's wParam); any other value
    // keeps the delta. Restarts the steps; the caller starts the timer.
    void Wheel(WORD direction);
    // One timer step: the pixels the view moves up this step (negative: down); 0 when the steps are
    // spent. Decreases the steps left.
    int NextStep();
    // Stops the scroll (the caller kills the timer).
    void Clear();

    int Delta() const { return delta_; }
    unsigned Steps() const { return steps_; }
    unsigned StepsLeft() const { return left_; }
    // The delta of the current step, (steps left / steps)^2 x delta, truncated.
    int Current() const;

private:
    int delta_ = 0;
    unsigned steps_ = 0;
    unsigned left_ = 0;
};

}  // namespace DuiLib
