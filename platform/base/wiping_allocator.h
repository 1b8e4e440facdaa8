// Memory for texts that may hold secrets (typed passwords, check codes, request bodies): the bytes
// are overwritten before the memory goes back, so neither a freed buffer nor the old buffer a
// growing string leaves behind keeps them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace nqx {

// Overwrites n bytes at p; the stores are volatile, so no compiler drops them as dead.
inline void WipeBytes(void* p, std::size_t n) noexcept {
    for (auto* b = static_cast<volatile unsigned char*>(p); n > 0; --n) *b++ = 0;
}

// std::allocator that overwrites what it takes back.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        WipeBytes(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// A string whose heap buffers are wiped. A short text sits inside the object itself, which the
// allocator never sees: wipe the characters (WipeText) before the object goes or takes a shorter text.
template <class Char>
using WipedBasicString = std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>>;
using WipedString = WipedBasicString<char>;
using WipedWString = WipedBasicString<wchar_t>;

template <class Char>
void WipeText(WipedBasicString<Char>& text) noexcept {
    if (!text.empty()) WipeBytes(text.data(), text.size() * sizeof(Char));
}

// Wipes the whole buffer and empties the string, whatever its allocator: a short text that was
// moved or swapped away, or cleared, leaves its characters after the terminator written at its head.
template <class Char, class Traits, class Alloc>
void WipeAll(std::basic_string<Char, Traits, Alloc>& text) noexcept {
    text.resize(text.capacity());  // within the buffer: nothing is allocated
    WipeBytes(text.data(), text.size() * sizeof(Char));
    text.clear();
}

}  // namespace nqx
