// NQLMonitor's hidden window and its reaction to token arrivals and removals.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "monitor_rules.h"

namespace nqx::monitor {

// What the monitor does to the system; the tests capture it instead.
class MonitorEnvironment {
public:
    virtual ~MonitorEnvironment() = default;
    // 0 on success, with the present tokens' interfaces (at most kMaxTokenDevices).
    virtual uint32_t EnumTokenDevices(tagTOKEN_DEVICE* devices, uint32_t* count) = 0;
    // The uninstall entry's "DisplayIcon", none (after tracing why) when it cannot be read.
    virtual std::optional<std::wstring> ReadDisplayIcon() = 0;
    virtual bool SetCurrentFolder(const std::wstring& folder) = 0;
    // Starts the client without waiting; the result is not used.
    virtual void StartClient(const ClientLaunch& launch) = 0;
    // One line of the debugger output (the line end is added).
    virtual void Trace(const std::wstring& text) = 0;
};

// The system itself: SetupAPI, the 64-bit registry view, CreateProcess, OutputDebugString.
class SystemEnvironment final : public MonitorEnvironment {
public:
    uint32_t EnumTokenDevices(tagTOKEN_DEVICE* devices, uint32_t* count) override;
    std::optional<std::wstring> ReadDisplayIcon() override;
    bool SetCurrentFolder(const std::wstring& folder) override;
    void StartClient(const ClientLaunch& launch) override;
    void Trace(const std::wstring& text) override;
};

// The interface that last started the client, forgotten when it goes away. One thread.
class TokenWatch {
public:
    explicit TokenWatch(MonitorEnvironment& environment) : environment_(environment) {}
    // WM_DEVICECHANGE: arrivals and removals of token interfaces of the two classes. Returns 0.
    LRESULT OnDeviceChange(WPARAM event, LPARAM broadcast);
    const std::wstring& remembered() const { return remembered_; }

private:
    void Arrived(const std::wstring& name);
    void Removed(const std::wstring& name);

    MonitorEnvironment& environment_;
    std::wstring remembered_;
};

// Registers MONITOR_WND_CLASS and makes the hidden window that feeds `watch`; null on failure.
HWND CreateMonitorWindow(HINSTANCE instance, TokenWatch* watch);

// The program: single instance, quit switch, hidden window, device notifications, message loop.
int RunMonitor(HINSTANCE instance, const wchar_t* commandLine, MonitorEnvironment& environment);

}  // namespace nqx::monitor
