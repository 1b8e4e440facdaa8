// Runs a call of the exported interface so that no C++ exception leaves the library: the only
// one our code can meet is an allocation failure, which becomes the failed result.
#pragma once

#include <utility>

namespace nqx::prefstore {

template <typename Result, typename Call>
Result NoThrow(Result onFailure, Call&& call) noexcept {
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        return onFailure;
    }
}

template <typename Call>
void NoThrow(Call&& call) noexcept {
    try {
        std::forward<Call>(call)();
    } catch (...) {
    }
}

}  // namespace nqx::prefstore
