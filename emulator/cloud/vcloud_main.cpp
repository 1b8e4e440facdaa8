// nqx-vcloud: the cloud service on 127.0.0.1 for NQLComm's cloud calls, kept in one SQLite file.
//
//   nqx-vcloud [--port N] [--state FILE] [--seed N] [--outbox FILE] [--resend-wait S] [--client-release
//   VERSION] [--sites FILE] [--request-deadline S]
//
// --sites names the recommended-site list it publishes (under a higher version); by default the one
// the client ships in this source tree. --request-deadline bounds how long a request's head and body
// may take to arrive (10 s).
//
// Prints "nqx-vcloud listening on 127.0.0.1:<port>" once ready, then reads control lines from
// standard input: "list", "outbox" (the check codes sent by SMS and e-mail), "offline", "online",
// "mark TEXT" (printed back once the lines before it are carried out), "slow N" (every answer waits N ms),
// "fail NEXT CODE" (the next call answers CODE), "fail OPERATION CODE" (the next call of that operation, e.g.
// "token/factory-reset", answers CODE), "advance S" (its clock runs S seconds ahead from now on: code
// lifetimes, waits and locks pass), "resend-wait S" (codes may be sent again S seconds after the last
// from now on), "quit".
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ctime>
#include <sstream>
#include <string>

#include "cloud_service.h"
#include "http_front.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: nqx-vcloud [--port N] [--state FILE] [--seed N] [--outbox FILE] [--resend-wait S] "
                 "[--client-release VERSION] [--sites FILE] [--request-deadline S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long port = 0;
    nqx::vcloud::ServiceOptions options;
    nqx::vcloud::FrontLimits limits;
    options.statePath = "nqx-vcloud.db";
    // The service's clock: the system's, plus what "advance" added.
    std::atomic<int64_t> clockAhead{0};
    options.clock = [&clockAhead] { return int64_t(std::time(nullptr)) + clockAhead.load(); };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            port = std::strtoul(value.c_str(), nullptr, 10);
        else if (arg == "--state")
            options.statePath = value;
        else if (arg == "--seed")
            options.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (arg == "--outbox")
            options.outboxFile = value;
        else if (arg == "--client-release" && !value.empty() &&
                 value.find_first_not_of("0123456789.") == std::string::npos)
            options.clientRelease = value;
        else if (arg == "--resend-wait")
            options.resendWait = std::chrono::seconds(std::strtoul(value.c_str(), nullptr, 10));
        else if (arg == "--sites" && !value.empty())
            options.sitesFile = value;
        else if (arg == "--request-deadline" && std::strtoul(value.c_str(), nullptr, 10) > 0)
            limits.requestDeadline = std::chrono::seconds(std::strtoul(value.c_str(), nullptr, 10));
        else
            return Usage();
    }
    if (port > 65535) return Usage();

    try {
        nqx::vcloud::CloudService service(options);
        nqx::vcloud::HttpFront front(service, limits);
        if (!front.Start(uint16_t(port))) {
            std::fprintf(stderr, "nqx-vcloud: cannot listen on 127.0.0.1:%lu\n", port);
            return 1;
        }
        std::printf("nqx-vcloud listening on 127.0.0.1:%u\n", unsigned(front.port()));
        std::fflush(stdout);

        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string command, word;
            in >> command;
            if (command == "quit") break;
            if (command == "list") {
                std::printf("%s", service.Summary().c_str());
            } else if (command == "outbox") {
                for (const auto& e : service.Outbox())
                    std::printf("%lld %s %s %s\n", static_cast<long long>(e.id), e.target.c_str(),
                                e.purpose.c_str(), e.code.c_str());
            } else if (command == "offline" || command == "online") {
                front.SetOffline(command == "offline");
            } else if (command == "slow") {
                unsigned long ms = 0;
                in >> ms;
                front.SetDelayMs(uint32_t(ms));
            } else if (command == "resend-wait") {
                unsigned long seconds = 0;
                if (in >> seconds)
                    service.SetResendWait(std::chrono::seconds(seconds));
                else
                    std::printf("usage: resend-wait S\n");
            } else if (command == "advance") {
                unsigned long seconds = 0;
                in >> seconds;
                clockAhead += int64_t(seconds);
                std::printf("clock %lld s ahead\n", static_cast<long long>(clockAhead.load()));
            } else if (command == "fail" && (in >> word)) {
                uint32_t code = 0;
                if (!(in >> code))
                    std::printf("usage: fail NEXT|OPERATION CODE\n");
                else if (word == "NEXT")
                    front.FailNext(code);
                else
                    front.FailNextOf(word, code);
            } else if (command == "mark") {
                // Every line before it has been carried out: a barrier for whoever sends controls.
                std::printf("%s\n", line.c_str());
            } else if (!command.empty()) {
                std::printf("unknown command: %s\n", command.c_str());
            }
            std::fflush(stdout);
        }
        front.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nqx-vcloud: %s\n", e.what());
        return 1;
    }
    return 0;
}
