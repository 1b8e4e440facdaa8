// An owner for any handle-like value: released exactly once by its deleter, movable, never copied.
//   using UniqueFile = nqx::UniqueResource<int, CloseFd, -1>;
#pragma once

#include <utility>

namespace nqx {

template <typename T, auto Release, auto Invalid = T{}>
class UniqueResource {
public:
    UniqueResource() = default;
    explicit UniqueResource(T value) : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    T get() const { return value_; }
    bool valid() const { return value_ != T(Invalid); }
    explicit operator bool() const { return valid(); }
    // For out-parameters of creation functions: releases what is held first.
    T* put() {
        reset();
        return &value_;
    }
    T release() { return std::exchange(value_, T(Invalid)); }
    void reset(T value = T(Invalid)) {
        T old = std::exchange(value_, value);
        if (old != T(Invalid)) Release(old);
    }

private:
    T value_ = T(Invalid);
};

// Runs a function when the scope ends, unless dismissed.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (active_) f_();
    }
    void Dismiss() { active_ = false; }

private:
    F f_;
    bool active_ = true;
};

}  // namespace nqx
