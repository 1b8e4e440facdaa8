// Round trips per second of a small cloud call through NQLComm's exports against nqx-vcloud, next
// to its floors in the same run: the same request on bare asynchronous WinHTTP and on a bare
// Winsock connection. Then the download throughput. Run it through run-with-vcloud.sh (see the
// README); give it a service built without sanitizers for NQLComm's own figure. With
// NQX_CLOUD_TRACE naming a file it prints where the calls of both WinHTTP clients spend their time.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "NQLComm.h"
#include "bare_loops.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr char kAccount[] = "13700000000";
// Short rounds taken in turn: on a shared machine the load changes within a second, and a ratio of
// two neighbouring rounds sees the same load. Each round still makes its calls back to back (some
// tens), so that each loop pays for what its own calls leave behind.
constexpr int kRounds = 120;
constexpr auto kRound = std::chrono::milliseconds(50);

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Round trips per second of one call repeated for a round; 0 when a call failed.
double Rate(const std::function<bool()>& call) {
    int calls = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kRound) {
        if (!call()) return 0;
        ++calls;
    }
    return calls / Seconds(Clock::now() - start);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// With NQX_CLOUD_TRACE set, NQLComm writes its calls' step medians to that file, a line per 256
// calls. Made here call by call with the bare WinHTTP loop's, timed the same way: 512 of each, so
// that NQLComm's last line covers only calls of this phase and both see the same load.
void PrintSteps(const char* traceFile, nqlcomm::bench::BareWinHttp& winhttp) {
    std::vector<double> prepare, network, close;
    for (int i = 0; i < 512; ++i) {
        nqlcomm::bench::BareWinHttp::Steps steps;
        if (eCloud_checkAccountExist(kAccount) != NQLCOMM_CLOUD_NO_ACCOUNT || !winhttp.RoundTrip(&steps))
            return;
        prepare.push_back(steps.prepare);
        network.push_back(steps.network);
        close.push_back(steps.close);
    }
    std::string last;
    if (FILE* in = std::fopen(traceFile, "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, in)) last = line;
        std::fclose(in);
    }
    std::printf("NQLComm's steps (%s): %s", traceFile, last.empty() ? "none traced\n" : last.c_str());
    std::printf("bare WinHTTP's steps, calls 512, median us: prepare %.1f network %.1f close %.1f\n",
                Median(prepare), Median(network), Median(close));
}

}  // namespace

int main() {
    const char* server = std::getenv("NQX_VCLOUD_SERVER");
    nqlcomm::bench::Call call;
    if (!server || HTTP_Set_Server(server) != 0 || !nqlcomm::bench::ParseServer(server, &call)) {
        std::fprintf(stderr, "set NQX_VCLOUD_SERVER (run through run-with-vcloud.sh)\n");
        return 1;
    }
    // Exactly what NQLComm sends for the account check.
    call.path = "/api/account/exists";
    call.body = std::string("{\"account\":\"") + kAccount + "\"}";
    nqlcomm::bench::BareWinHttp winhttp(call);
    nqlcomm::bench::BareWinsock winsock(call);

    struct Loop {
        const char* name;
        std::function<bool()> call;
        std::vector<double> rates;
    } loops[] = {
        {"NQLComm (eCloud_checkAccountExist)",
         [] { return eCloud_checkAccountExist(kAccount) == NQLCOMM_CLOUD_NO_ACCOUNT; },
         {}},
        {"bare asynchronous WinHTTP", [&] { return winhttp.RoundTrip(); }, {}},
        {"bare Winsock", [&] { return winsock.RoundTrip(); }, {}},
    };
    for (Loop& loop : loops) {
        for (int i = 0; i < 20; ++i) {
            if (!loop.call()) {
                std::fprintf(stderr, "%s: the call failed\n", loop.name);
                return 1;
            }
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        // Each round in another order, so that none of the three always follows the same one.
        for (int k = 0; k < 3; ++k) {
            Loop& loop = loops[(round + k) % 3];
            loop.rates.push_back(Rate(loop.call));
            if (loop.rates.back() == 0) {
                std::fprintf(stderr, "%s: a call failed\n", loop.name);
                return 1;
            }
        }
    }
    std::printf("small call (account check), round trips/s, median of %d rounds of %d ms:\n", kRounds,
                int(kRound.count()));
    for (const Loop& loop : loops) std::printf("  %-36s %8.0f\n", loop.name, Median(loop.rates));
    // Ratios of the same round's rates, then their median.
    std::vector<double> toWinHttp, toWinsock;
    for (int round = 0; round < kRounds; ++round) {
        toWinHttp.push_back(loops[0].rates[round] / loops[1].rates[round]);
        toWinsock.push_back(loops[0].rates[round] / loops[2].rates[round]);
    }
    std::printf(
        "NQLComm / bare WinHTTP %.2f (target >= 0.90); NQLComm / bare Winsock %.2f (medians of the rounds)\n",
        Median(toWinHttp), Median(toWinsock));

    if (const char* trace = std::getenv("NQX_CLOUD_TRACE")) PrintSteps(trace, winhttp);

    tagNEWVERSIONINFO info;
    if (eCloud_GetClientList(std::string(64, 'A').c_str(), "1.6.0.261", &info) != NQLCOMM_CLOUD_OK) return 1;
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
    std::printf("download (HTTP_GET, %u KiB installer): %.1f MB/s\n", unsigned(bytes / 10 / 1024),
                bytes / 1e6 / Seconds(Clock::now() - downloadStart));
    return 0;
}
