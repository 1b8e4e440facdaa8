// Keeps C++ exceptions inside the DLL: an export runs its body through Guarded and answers the
// given failure value if anything throws (in practice only std::bad_alloc).
#pragma once

#include <utility>

namespace nqlcomm {

template <typename R, typename F>
R Guarded(R onFailure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace nqlcomm
