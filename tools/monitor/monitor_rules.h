// NQLMonitor's rules: which device interfaces are tokens, the quit switch, what a second start
// does, and how the uninstall entry's icon path becomes the client's start.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nqx::monitor {

inline constexpr wchar_t kMonitorMutexName[] = L"B8DB9AD2-EA22-471F-B3EE-0ED2E549867A";  // MONITOR_MUTEX
inline constexpr wchar_t kMonitorWndClass[] = L"B3874439-63B3-4803-98EC-8CCA14429CF2";   // MONITOR_WND_CLASS
inline constexpr GUID kCdromInterfaceClass = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
inline constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{58BD2DBB-4999-5EB9-479E-0F478EDFFFC0}";
inline constexpr wchar_t kDisplayIconValue[] = L"DisplayIcon";

// One present token interface.
struct tagTOKEN_DEVICE {
    wchar_t path[260];  // lower-cased, NUL-terminated
    int32_t type;       // 0: first or third model's drive; 1: second model's drive or HID
};
static_assert(sizeof(tagTOKEN_DEVICE) == 524);
inline constexpr uint32_t kMaxTokenDevices = 16;
inline constexpr uint32_t kEnumBadArgument = 0x6405800A;

// The name in an arrival or removal notification names a token (case-sensitive).
bool IsTokenInterfaceName(std::wstring_view name);
// The token type of a lower-cased drive or HID interface path, none for anything else.
std::optional<int32_t> CdromTokenType(std::wstring_view lowerPath);
std::optional<int32_t> HidTokenType(std::wstring_view lowerPath);
// ASCII lower case, as the enumeration compares paths.
std::wstring LowerAscii(std::wstring_view text);

// "/q", "/Q", "-q" or "-Q" anywhere in the command line.
bool HasQuitSwitch(std::wstring_view commandLine);

enum class StartupAction {
    Monitor,      // the first instance without the quit switch
    QuitRunning,  // a later instance with the quit switch: end the running one, then this
    End,          // end at once
};
StartupAction DecideStartup(bool mutexExisted, bool quitSwitch);

// The client's start: the program apart from its quoted command line, and its folder.
struct ClientLaunch {
    std::wstring application;
    std::wstring commandLine;
    std::wstring folder;
};
inline constexpr wchar_t kNoBackslashText[] = L"DisplayIcon Path don't have \\.";
// From a "DisplayIcon" value: surrounding quotes and a trailing ",N" icon index are removed
// first, so the program named is the program started. None when no folder can be found.
std::optional<ClientLaunch> LaunchFromDisplayIcon(std::wstring_view value);

}  // namespace nqx::monitor
