// The headers that nearly every translation unit of ours parses, parsed once per build folder and
// loaded precompiled (cmake/NqxPrecompiled.cmake). Only standard and system headers belong here: a
// header of ours would rebuild everything whenever it changed.
#pragma once

#ifdef _WIN32
// Winsock 2 before <windows.h>, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <windows.h>
#endif

#ifdef __cplusplus
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#endif
