// The cloud tests' view of the nqx-vcloud process that run-with-vcloud.sh started: its address,
// the check codes it "sent", and its control lines.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "NQLComm.h"

namespace nqlcomm::test {

class VirtualCloud {
public:
    static std::string Server() { return Env("NQX_VCLOUD_SERVER"); }
    static bool Available() { return !Server().empty(); }

    // The last code sent to target for purpose, or "". The outbox holds every code sent: what is
    // read of it is wiped, so that reading it leaves no code for a memory scan to find.
    static std::string LastCode(const std::string& target, const std::string& purpose) {
        std::vector<char> text;
        const HANDLE file =
            ::CreateFileA(WinePath(Env("NQX_VCLOUD_OUTBOX")).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER size{};
            if (::GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
                text.resize(static_cast<size_t>(size.QuadPart));
                DWORD read = 0;
                if (!::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) read = 0;
                text.resize(read);  // never larger: the buffer stays where it is
            }
            ::CloseHandle(file);
        }
        // Each line: target, purpose and code, separated by blanks.
        std::string_view code;
        std::string_view rest(text.data(), text.size());
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            std::string_view fields[3];
            size_t n = 0;
            for (; n < 3; ++n) {
                const size_t from = line.find_first_not_of(" \t\r");
                if (from == std::string_view::npos) break;
                line.remove_prefix(from);
                const size_t to = std::min(line.find_first_of(" \t\r"), line.size());
                fields[n] = line.substr(0, to);
                line.remove_prefix(to);
            }
            if (n == 3 && fields[0] == target && fields[1] == purpose) code = fields[2];
        }
        std::string found(code);
        ::SecureZeroMemory(text.data(), text.size());
        return found;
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
