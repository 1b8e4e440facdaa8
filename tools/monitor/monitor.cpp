/*
 * Watches CD-ROM and HID device interfaces and starts the client when a token arrives. RunMonitor
 * uses a named mutex to decide whether to monitor, quit a running instance or end. It then creates
 * a window that is never shown, whose user data points at a TokenWatch, registers for interface
 * notifications of both classes and pumps messages. MonitorWndProc hands WM_DEVICECHANGE to
 * TokenWatch, which enumerates token devices through its MonitorEnvironment, remembers one
 * interface name and launches from the uninstall entry's DisplayIcon. SystemEnvironment carries
 * the SetupAPI, registry and process calls.
 */
#include "monitor.h"

#include <dbt.h>
#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>

#include "win/handles.h"

namespace nqx::monitor {

namespace {

// The interface name of a broadcast, read within the size it states.
std::optional<std::wstring> InterfaceName(const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast, GUID* cls) {
    // A broadcast shorter than the fixed part carries no name and is refused before any field past
    // the header is read.
    constexpr size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (broadcast->dbcc_size < kNameOffset) return std::nullopt;
    *cls = broadcast->dbcc_classguid;
    // The name fills whatever the stated size leaves. Ten bytes past the offset give at most 5
    // wide characters, cut further at the first NUL, so nothing is read beyond the stated size.
    const size_t chars = (broadcast->dbcc_size - kNameOffset) / sizeof(wchar_t);
    const wchar_t* name = broadcast->dbcc_name;
    return std::wstring(name, std::find(name, name + chars, L'\0'));
}

// The remembered interface holds at most 259 characters; a removal is compared in the same form.
std::wstring RememberedForm(const std::wstring& name) {
    // Shorter names are returned whole.
    return name.substr(0, 259);
}

LRESULT CALLBACK MonitorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The watch pointer passed to CreateWindowExW arrives here and is stored. Until then
    // GetWindowLongPtrW gives 0, and device changes are answered with 0.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Posting the quit message ends RunMonitor's message loop.
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 1;
    }
    if (message != WM_DEVICECHANGE) return ::DefWindowProcW(window, message, wParam, lParam);
    auto* watch = reinterpret_cast<TokenWatch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return watch ? watch->OnDeviceChange(wParam, lParam) : 0;
}

template <typename Test>
uint32_t EnumInterfaces(const GUID& cls, Test test, MonitorEnvironment& trace, tagTOKEN_DEVICE* out,
                        uint32_t* count) {
    // Only `count` is checked here; `out` must have room for kMaxTokenDevices entries.
    if (!count) return ERROR_INVALID_PARAMETER;
    const HDEVINFO list =
        ::SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // On this failure `*count` is left as the caller set it.
    if (list == INVALID_HANDLE_VALUE) return ::GetLastError();
    *count = 0;
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof(itf);
    for (DWORD i = 0; ::SetupDiEnumDeviceInterfaces(list, nullptr, &cls, i, &itf); ++i) {
        DWORD size = 0;
        // This first call has no buffer and only learns the size; the expected failure is
        // ERROR_INSUFFICIENT_BUFFER.
        if (!::SetupDiGetDeviceInterfaceDetailW(list, &itf, nullptr, 0, &size, nullptr) &&
            ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            trace.Trace(L"SetupDiGetDeviceInterfaceDetail FAIL.");
            continue;
        }
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        // size / 2 + 1 wide characters hold at least `size` bytes. cbSize must be the structure's
        // fixed size, not the buffer size.
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!::SetupDiGetDeviceInterfaceDetailW(list, &itf, detail, size, nullptr, nullptr)) continue;
        // Paths are lowercased before `test` decides whether they are a token and which type.
        const std::wstring path = LowerAscii(detail->DevicePath);
        const std::optional<int32_t> type = test(path);
        // Skips non-tokens, entries once the table is full, and paths that would not fit in `path`
        // with their terminator.
        if (!type || *count >= kMaxTokenDevices || path.size() >= std::size(out[0].path)) continue;
        tagTOKEN_DEVICE& device = out[(*count)++];
        // Copies size + 1 characters so the terminator comes along.
        std::wmemcpy(device.path, path.c_str(), path.size() + 1);
        device.type = *type;
    }
    ::SetupDiDestroyDeviceInfoList(list);
    // Returns 0 even when some interfaces were skipped.
    return 0;
}

}  // namespace

uint32_t SystemEnvironment::EnumTokenDevices(tagTOKEN_DEVICE* devices, uint32_t* count) {
    if (!devices || !count) return kEnumBadArgument;
    tagTOKEN_DEVICE cdrom[kMaxTokenDevices] = {};
    tagTOKEN_DEVICE hid[kMaxTokenDevices] = {};
    uint32_t cdromCount = 0;
    uint32_t hidCount = 0;
    // The CD-ROM status is discarded; only the HID enumeration's status is returned.
    EnumInterfaces(kCdromInterfaceClass, CdromTokenType, *this, cdrom, &cdromCount);
    const uint32_t status = EnumInterfaces(kHidInterfaceClass, HidTokenType, *this, hid, &hidCount);
    uint32_t n = 0;
    // CD-ROM devices come first, then HID, the whole list capped at kMaxTokenDevices.
    for (uint32_t i = 0; i < cdromCount && n < kMaxTokenDevices; ++i) devices[n++] = cdrom[i];
    for (uint32_t i = 0; i < hidCount && n < kMaxTokenDevices; ++i) devices[n++] = hid[i];
    *count = n;
    return status;
}

std::optional<std::wstring> SystemEnvironment::ReadDisplayIcon() {
    win::UniqueKey key;
    // KEY_WOW64_64KEY reads the 64-bit registry view whatever the build's bitness.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) !=
        ERROR_SUCCESS) {
        Trace(std::wstring(L"RegOpenKeyEx ") + kUninstallKey + L" FAIL.");
        return std::nullopt;
    }
    wchar_t value[260] = {};
    DWORD size = sizeof(value);
    if (::RegQueryValueExW(key.get(), kDisplayIconValue, nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                           &size) != ERROR_SUCCESS) {
        Trace(L"RegQueryValueEx DisplayIcon FAIL.");
        return std::nullopt;
    }
    // `size` is in bytes. The string ends at the first NUL or at the end of the returned data,
    // since a stored value may lack a terminator.
    return std::wstring(value, std::find(value, value + size / sizeof(wchar_t), L'\0'));
}

bool SystemEnvironment::SetCurrentFolder(const std::wstring& folder) {
    return ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
}

void SystemEnvironment::StartClient(const ClientLaunch& launch) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line buffer, so it gets a modifiable copy.
    std::wstring commandLine = launch.commandLine;
    // Both handles are closed at once and a failed start is not reported; the monitor does not
    // track the client.
    if (::CreateProcessW(launch.application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         launch.folder.c_str(), &startup, &info)) {
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
}

void SystemEnvironment::Trace(const std::wstring& text) {
    ::OutputDebugStringW((text + L"\r\n").c_str());
}

LRESULT TokenWatch::OnDeviceChange(WPARAM event, LPARAM broadcast) {
    // Only arrivals and completed removals matter; every other event is answered with 0.
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return 0;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(broadcast);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return 0;
    GUID cls{};
    const std::optional<std::wstring> name =
        InterfaceName(reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header), &cls);
    // Only the two registered classes are handled, and only names that read as a token interface.
    if (!name || (!IsEqualGUID(cls, kCdromInterfaceClass) && !IsEqualGUID(cls, kHidInterfaceClass))) return 0;
    if (!IsTokenInterfaceName(*name)) return 0;
    if (event == DBT_DEVICEREMOVECOMPLETE) {
        Removed(*name);
    } else {
        Arrived(*name);
    }
    return 0;
}

void TokenWatch::Removed(const std::wstring& name) {
    // Forgets the remembered token only when the removed name, in the same cut form, is that
    // token.
    if (RememberedForm(name) == remembered_) remembered_.clear();
}

void TokenWatch::Arrived(const std::wstring& name) {
    tagTOKEN_DEVICE devices[kMaxTokenDevices] = {};
    uint32_t count = 0;
    // A failed enumeration or no token device is treated as this interface leaving, which clears
    // it if it was remembered.
    if (environment_.EnumTokenDevices(devices, &count) != 0 || count == 0) {
        Removed(name);
        return;
    }
    // One token is remembered at a time; further arrivals start nothing until it leaves.
    if (!remembered_.empty()) return;
    // Remembered before anything can fail: a failed start is not retried until the token leaves.
    remembered_ = RememberedForm(name);
    const std::optional<std::wstring> icon = environment_.ReadDisplayIcon();
    // No trace here, because ReadDisplayIcon traces its own failures.
    if (!icon) return;
    const std::optional<ClientLaunch> launch = LaunchFromDisplayIcon(*icon);
    if (!launch) {
        environment_.Trace(kNoBackslashText);
        return;
    }
    // The monitor's own current folder is changed too, and the launch also passes the folder to
    // CreateProcessW.
    if (!environment_.SetCurrentFolder(launch->folder)) {
        environment_.Trace(L"SetCurrentDirectory FAIL.");
        return;
    }
    environment_.StartClient(*launch);
}

HWND CreateMonitorWindow(HINSTANCE instance, TokenWatch* watch) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = MonitorWndProc;
    cls.hInstance = instance;
    cls.lpszClassName = kMonitorWndClass;
    ::RegisterClassExW(&cls);
    // The zero-sized window exists only to receive messages; `watch` becomes lpCreateParams for
    // WM_NCCREATE.
    return ::CreateWindowExW(0, kMonitorWndClass, kMonitorWndClass, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr,
                             nullptr, instance, watch);
}

int RunMonitor(HINSTANCE instance, const wchar_t* commandLine, MonitorEnvironment& environment) {
    // The handle is kept until RunMonitor returns, so the name stays taken while monitoring.
    win::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kMonitorMutexName));
    if (!mutex) return 0;
    // Must be read right after CreateMutexW, before another call can change the last error.
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    switch (DecideStartup(existed, HasQuitSwitch(commandLine ? commandLine : L""))) {
        case StartupAction::QuitRunning:
            // Ends a running instance by posting WM_QUIT to its window, found by class name.
            if (const HWND running = ::FindWindowW(kMonitorWndClass, nullptr))
                ::PostMessageW(running, WM_QUIT, 0, 0);
            return 0;
        case StartupAction::End:
            return 0;
        case StartupAction::Monitor:
            break;
    }
    TokenWatch watch(environment);
    const HWND window = CreateMonitorWindow(instance, &watch);
    if (!window) return 0;

    using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    // The filter function is looked up at run time; without it the step is skipped. With it,
    // WM_QUIT posted by another process is let through to this window.
    if (win::UniqueModule user32{::LoadLibraryW(L"User32.dll")}) {
        if (const auto filter = reinterpret_cast<FilterFn>(
                reinterpret_cast<void*>(::GetProcAddress(user32.get(), "ChangeWindowMessageFilterEx")))) {
            filter(window, WM_QUIT, 1 /* MSGFLT_ALLOW */, nullptr);
        }
    }
    for (const GUID& cls : {kCdromInterfaceClass, kHidInterfaceClass}) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = cls;
        ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // WM_QUIT ends the loop, and its wParam, 0 from both PostQuitMessage(0) and the quit switch,
    // becomes the exit code.
    return static_cast<int>(msg.wParam);
}

}  // namespace nqx::monitor
