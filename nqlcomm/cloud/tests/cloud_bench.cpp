// Round trips per second of a small cloud call and download throughput, through NQLComm's
// exports against nqx-vcloud. Run it through run-with-vcloud.sh (see the README).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NQLComm.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
    // The server comes from the environment; a nonzero answer from HTTP_Set_Server means the
    // address was refused.
    const char* server = std::getenv("NQX_VCLOUD_SERVER");
    if (!server || HTTP_Set_Server(server) != 0) {
        std::fprintf(stderr, "set NQX_VCLOUD_SERVER (run through run-with-vcloud.sh)\n");
        return 1;
    }
    // Warm up the connection.
    for (int i = 0; i < 20; ++i) eCloud_checkAccountExist("13700000000");

    // Counts account checks run one after another for three seconds; any answer other than
    // NQLCOMM_CLOUD_NO_ACCOUNT aborts, so the rate covers only correctly answered calls.
    int calls = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(3)) {
        if (eCloud_checkAccountExist("13700000000") != NQLCOMM_CLOUD_NO_ACCOUNT) {
            std::fprintf(stderr, "unexpected answer\n");
            return 1;
        }
        ++calls;
    }
    std::printf("small call (account check): %.0f round trips/s\n", calls / Seconds(Clock::now() - start));

    tagNEWVERSIONINFO info;
    if (eCloud_GetClientList(std::string(64, 'A').c_str(), "1.6.0.261", &info) != NQLCOMM_CLOUD_OK) return 1;
    // Widened byte by byte, which is exact only for an ASCII address.
    const std::wstring url(info.szUrl, info.szUrl + std::strlen(info.szUrl));
    uint64_t bytes = 0;
    const auto downloadStart = Clock::now();
    for (int i = 0; i < 10; ++i) {
        unsigned char* data = nullptr;
        uint32_t length = 0;
        if (HTTP_GET(url.c_str(), &data, &length, nullptr, 0) != NQLCOMM_CLOUD_OK) return 1;
        bytes += length;
        FreeDLLMemory(data);
    }
    // bytes / 10 / 1024 is the size of one download in KiB; for example, 41943040 bytes over ten
    // runs gives 4096.
    std::printf("download (HTTP_GET, %u KiB installer): %.1f MB/s\n", unsigned(bytes / 10 / 1024),
                bytes / 1e6 / Seconds(Clock::now() - downloadStart));
    return 0;
}
