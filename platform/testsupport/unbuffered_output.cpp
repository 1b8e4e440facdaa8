// Linked into every Windows test program: its progress is written unbuffered. A program that
// crashes (a fault that ends the process before any handler runs) otherwise takes with it whatever
// its buffer still held, and the test's log is empty where the last test it ran should be named.
#include <cstdio>

namespace {

[[maybe_unused]] const int kUnbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return 0;
}();

}  // namespace
