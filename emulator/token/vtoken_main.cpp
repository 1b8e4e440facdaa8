// nqx-vtoken: serves virtual tokens on 127.0.0.1 so that several programs (Windows programs under
// Wine among them) share them as they would a real token. Point a program at it with
// NQX_VIRTUAL_TOKEN=127.0.0.1:<port>.
//
//   nqx-vtoken [--port N] [--tokens N] [--state-dir DIR] [--seed N] [--auto-key confirm|cancel]
//
// Prints "nqx-vtoken listening on 127.0.0.1:<port>" once ready, then reads control lines from
// standard input: "plug I", "unplug I", "press I", "cancel I", "list", "quit" (I counts from 0).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "loopback_server.h"
#include "modules.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: nqx-vtoken [--port N] [--tokens N] [--state-dir DIR] [--seed N] "
                 "[--auto-key confirm|cancel]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long port = 0, count = 1;
    unsigned long long seed = 0;
    std::string stateDir, autoKey;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            port = std::strtoul(value.c_str(), nullptr, 10);
        else if (arg == "--tokens")
            count = std::strtoul(value.c_str(), nullptr, 10);
        else if (arg == "--state-dir")
            stateDir = value;
        else if (arg == "--seed")
            seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (arg == "--auto-key")
            autoKey = value;
        else
            return Usage();
    }
    if (port > 65535 || count == 0 || count > 8) return Usage();

    auto tokens = std::make_shared<nqx::vtoken::InprocPort>();
    for (unsigned long i = 0; i < count; ++i) {
        nqx::vtoken::VirtualTokenOptions options;
        if (!stateDir.empty()) options.statePath = stateDir + "/token" + std::to_string(i) + ".state";
        options.seed = seed ? seed + i : 0;
        auto token = nqx::vtoken::MakeToken(options);
        if (autoKey == "confirm") token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kConfirm);
        if (autoKey == "cancel") token->keyPress().SetAutoAnswer(nqx::vtoken::KeyAutoAnswer::kCancel);
        tokens->AddToken(token);
    }
    nqx::vtoken::LoopbackServer server(tokens);
    if (!server.Start(uint16_t(port))) {
        std::fprintf(stderr, "nqx-vtoken: cannot listen on 127.0.0.1:%lu\n", port);
        return 1;
    }
    std::printf("nqx-vtoken listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        int index = 0;
        in >> command >> index;
        auto token = tokens->Token(index);
        if (command == "quit") break;
        if (command == "list") {
            for (int i = 0; auto t = tokens->Token(i); ++i)
                std::printf("%d %s %s\n", i, nqx::vtoken::InprocPort::PathOf(i).c_str(),
                            t->plugged() ? "plugged" : "unplugged");
        } else if (!token) {
            std::printf("no token %d\n", index);
        } else if (command == "plug") {
            token->Plug();
        } else if (command == "unplug") {
            token->Unplug();
        } else if (command == "press") {
            token->PressKey();
        } else if (command == "cancel") {
            token->CancelOnToken();
        } else {
            std::printf("unknown command: %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
    server.Stop();
    return 0;
}
