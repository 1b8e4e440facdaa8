/*
 * Lists token paths by enumerating the port's CD-ROM interfaces, opening each one and letting the
 * access classify it. MultiString then packs the paths into one NUL-separated list.
 */
#include "token_paths.h"

#include <windows.h>

namespace nqx::skf {

std::vector<std::string> FindTokenDevices(TokenAccess& access) {
    std::vector<std::string> tokens;
    link::ScsiPort* port = access.Port();
    std::vector<std::string> paths;
    if (!port || !port->EnumerateCdromInterfaces(&paths)) return tokens;
    for (const std::string& path : paths) {
        if (path.size() > kMaxPathLength) continue;
        auto device = port->Open(path);
        if (!device) {
            ::OutputDebugStringA("OpenDevice FAIL.\r\n");
            continue;
        }
        const int kind = access.InquireInterface(*device);
        if (kind == 2) ::OutputDebugStringA((path + "\r\n").c_str());
        // Tokens past 16 are still probed but dropped.
        if (kind == 1 && tokens.size() < kMaxTokenPaths) tokens.push_back(path);
    }
    return tokens;
}

std::string MultiString(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        list += path;
        list += '\0';
    }
    // The extra NUL ends the list: {"a","b"} gives "a\0b\0\0", and no paths give a single NUL.
    list += '\0';
    return list;
}

}  // namespace nqx::skf
