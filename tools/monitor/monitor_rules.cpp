/*
 * Pure string rules for the monitor: matching notification names and lower-cased enumeration paths
 * against token markers, reading the quit switch, choosing what a start does from the mutex and
 * the switch, and turning a "DisplayIcon" value into a client launch. The helpers in the anonymous
 * namespace return views into the caller's text, so only LowerAscii and LaunchFromDisplayIcon
 * build new strings. No state is kept between calls.
 */
#include "monitor_rules.h"

#include <array>

namespace nqx::monitor {

namespace {

bool Contains(std::wstring_view text, std::wstring_view part) {
    return text.find(part) != std::wstring_view::npos;
}

// Only spaces and tabs are trimmed; a line break or any other white space stays in the text.
std::wstring_view TrimSpaces(std::wstring_view text) {
    while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
    return text;
}

// ",N" or ",-N" at the end: an icon index, not part of the path.
std::wstring_view StripIconIndex(std::wstring_view text) {
    // The last comma is used. For "C:\a,b\NQLClient.exe" the candidate index is "b\NQLClient.exe",
    // which holds non-digits, so the text comes back unchanged.
    const size_t comma = text.find_last_of(L',');
    if (comma == std::wstring_view::npos) return text;
    std::wstring_view index = TrimSpaces(text.substr(comma + 1));
    if (!index.empty() && index.front() == L'-') index.remove_prefix(1);
    // A trailing "," or ",-" with no digits is not an index, so "x.exe," is returned as it stands.
    if (index.empty()) return text;
    for (wchar_t c : index) {
        if (c < L'0' || c > L'9') return text;
    }
    return TrimSpaces(text.substr(0, comma));
}

std::wstring_view StripQuotes(std::wstring_view text) {
    // A lone quote character fails the size test, and the value "\"\"" becomes the empty text.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"')
        return TrimSpaces(text.substr(1, text.size() - 2));
    return text;
}

}  // namespace

// The match is a case-sensitive substring, so a lower-cased name matches none of the four markers.
bool IsTokenInterfaceName(std::wstring_view name) {
    constexpr std::array<std::wstring_view, 4> kNames{L"Prod_W7702", L"Prod_W7738", L"Prod_W7740",
                                                      L"VID_3E1F&PID_8001"};
    for (std::wstring_view part : kNames) {
        if (Contains(name, part)) return true;
    }
    return false;
}

// The vendor must be present before any product counts. W7702 and W7738 give type 0, W7740 gives
// type 1, and any other product gives none.
std::optional<int32_t> CdromTokenType(std::wstring_view lowerPath) {
    if (!Contains(lowerPath, L"ven_vxusb")) return std::nullopt;
    if (Contains(lowerPath, L"prod_w7702") || Contains(lowerPath, L"prod_w7738")) return 0;
    if (Contains(lowerPath, L"prod_w7740")) return 1;
    return std::nullopt;
}

std::optional<int32_t> HidTokenType(std::wstring_view lowerPath) {
    // Both parts may appear anywhere in the path, and their order is not checked.
    if (Contains(lowerPath, L"vid_3e1f") && Contains(lowerPath, L"pid_8001")) return 1;
    return std::nullopt;
}

// Only A to Z are changed; letters outside ASCII keep their case.
std::wstring LowerAscii(std::wstring_view text) {
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower;
}

// This is a substring test, so "/Query" and "x -quiet" also count as the switch.
bool HasQuitSwitch(std::wstring_view commandLine) {
    return Contains(commandLine, L"/q") || Contains(commandLine, L"/Q") || Contains(commandLine, L"-q") ||
           Contains(commandLine, L"-Q");
}

// An existing mutex with the switch gives QuitRunning, and an existing mutex alone gives End. No
// mutex with the switch gives End, and no mutex alone gives Monitor.
StartupAction DecideStartup(bool mutexExisted, bool quitSwitch) {
    if (mutexExisted) return quitSwitch ? StartupAction::QuitRunning : StartupAction::End;
    return quitSwitch ? StartupAction::End : StartupAction::Monitor;
}

std::optional<ClientLaunch> LaunchFromDisplayIcon(std::wstring_view value) {
    // At most 259 characters are kept before trimming, so a longer value is cut first.
    std::wstring_view path = TrimSpaces(value.substr(0, std::min<size_t>(value.size(), 259)));
    // The icon index is removed before the quotes so that "\"…exe\",0" loses ",0" and then its
    // quotes. The second pass catches an index inside the quotes, as in "\"…exe,0\"".
    path = StripQuotes(StripIconIndex(path));
    path = StripIconIndex(path);
    const size_t slash = path.find_last_of(L'\\');
    // There is no launch when there is no backslash or when the path ends in one, as in
    // "C:\Norqal\".
    if (slash == std::wstring_view::npos || slash + 1 == path.size()) return std::nullopt;
    ClientLaunch launch;
    launch.application.assign(path);
    // The command line is the quoted program alone, with no arguments.
    launch.commandLine = L"\"" + launch.application + L"\"";
    launch.folder.assign(path.substr(0, slash));
    // "C:\NQLClient.exe" gives the folder "C:", which becomes "C:\".
    if (launch.folder.size() == 2 && launch.folder[1] == L':')
        launch.folder += L'\\';  // "C:" alone is not the root
    return launch;
}

}  // namespace nqx::monitor
