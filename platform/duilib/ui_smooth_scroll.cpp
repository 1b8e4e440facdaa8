/*
 * Turns wheel notches into a series of shrinking scroll steps. Wheel rebuilds the delta from what
 * the current step still holds and restarts the count; each NextStep lowers the count and returns
 * Current.
 */
#include "duilib/ui_smooth_scroll.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace DuiLib {

int CSmoothScroll::Current() const {
    if (steps_ == 0) return 0;
    const double f = static_cast<double>(left_) / static_cast<double>(steps_);
    return static_cast<int>(f * f * delta_);
}

void CSmoothScroll::Wheel(WORD direction) {
    const int base = Current();
    if (direction == 0)
        delta_ = delta_ >= 0 ? base + 8 : base + 12;
    else if (direction == 1)
        delta_ = delta_ > 0 ? base - 12 : base - 8;
    delta_ = std::clamp(delta_, -kMaxDelta, kMaxDelta);
    // The step count grows with the root of the delta: a delta of 8 gives 5 x 2 = 10 steps, and
    // the first NextStep returns (9/10)^2 x 8 = 6.
    steps_ = left_ = 5u * static_cast<unsigned>(std::sqrt(static_cast<double>(std::abs(delta_))));
}

int CSmoothScroll::NextStep() {
    if (left_ == 0) return 0;
    --left_;
    return Current();
}

void CSmoothScroll::Clear() {
    delta_ = 0;
    steps_ = left_ = 0;
}

}  // namespace DuiLib
