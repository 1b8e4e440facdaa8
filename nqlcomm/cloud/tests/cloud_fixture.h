// The cloud tests' view of the nqx-vcloud process that run-with-vcloud.sh started: its address,
// the check codes it "sent", and its control lines.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "NQLComm.h"

namespace nqlcomm::test {

class VirtualCloud {
public:
    static std::string Server() { return Env("NQX_VCLOUD_SERVER"); }
    static bool Available() { return !Server().empty(); }

    // The last code sent to target for purpose, or "".
    static std::string LastCode(const std::string& target, const std::string& purpose) {
        std::ifstream in(WinePath(Env("NQX_VCLOUD_OUTBOX")));
        std::string line, code;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string t, p, c;
            if (fields >> t >> p >> c && t == target && p == purpose) code = c;
        }
        return code;
    }

    // Appends a control line and returns once the server has carried it out: a "mark" line after
    // it comes back in the server's output (waiting a fixed time lost the race on a loaded machine).
    static void Control(const std::string& line) {
        static int marks = 0;
        const std::string mark =
            "mark " + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++marks);
        std::ofstream(WinePath(Env("NQX_VCLOUD_CONTROL")), std::ios::app) << line << '\n' << mark << '\n';
        if (Env("NQX_VCLOUD_OUTPUT").empty()) return;
        for (int i = 0; i < 600; ++i) {  // 30 s at most
            std::ifstream output(WinePath(Env("NQX_VCLOUD_OUTPUT")));
            std::string printed;
            while (std::getline(output, printed))
                if (printed == mark) return;
            ::Sleep(50);
        }
    }

private:
    static std::string Env(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    // A host path as this Wine process sees it (drive Z: is the host's root).
    static std::string WinePath(const std::string& unixPath) { return "Z:" + unixPath; }
};

}  // namespace nqlcomm::test
