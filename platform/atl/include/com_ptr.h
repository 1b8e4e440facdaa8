// An owner for a COM interface pointer: one reference, released when the owner goes.
#pragma once

#include <unknwn.h>

#include <oleauto.h>

#include <string>
#include <utility>

namespace nqx::atl {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes a new reference to `p`.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held first.
    T** Put() {
        Reset();
        return &p_;
    }
    void Reset() {
        if (T* old = std::exchange(p_, nullptr)) old->Release();
    }
    // Hands the reference to a caller's out-parameter.
    T* Detach() { return std::exchange(p_, nullptr); }

    // The same object's interface U, or empty.
    template <class U>
    ComPtr<U> As(REFIID iid) const {
        ComPtr<U> out;
        if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.Put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

// A BSTR owned for a scope.
class ComBstr {
public:
    ComBstr() = default;
    explicit ComBstr(const wchar_t* text) : s_(::SysAllocString(text)) {}
    ComBstr(const ComBstr&) = delete;
    ComBstr& operator=(const ComBstr&) = delete;
    ~ComBstr() { ::SysFreeString(s_); }
    BSTR Get() const { return s_; }
    BSTR* Put() {
        ::SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    std::wstring Text() const { return s_ ? std::wstring(s_, ::SysStringLen(s_)) : std::wstring(); }

private:
    BSTR s_ = nullptr;
};

// A VARIANT cleared when it goes.
class ComVariant {
public:
    ComVariant() { ::VariantInit(&v_); }
    ComVariant(const ComVariant&) = delete;
    ComVariant& operator=(const ComVariant&) = delete;
    ~ComVariant() { ::VariantClear(&v_); }
    VARIANT* Get() { return &v_; }
    const VARIANT& operator*() const { return v_; }

private:
    VARIANT v_;
};

}  // namespace nqx::atl
