#include "device_context.h"

#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "text/code_page.h"
#include "token_use.h"

namespace {
DeviceContext context;
}  // namespace

void* const& g_hDevice = context.Handle();
const uint32_t& g_nDeviceCount = context.Count();
const tagDEVICEINFO& g_deviceInfo = context.Info();
const bool& g_bNewGenDevice = context.NewGeneration();

DeviceContext& DeviceContext::Instance() {
    return context;
}

std::wstring DeviceContext::Serial() const {
    return std::wstring(info_.szSerial, ::wcsnlen(info_.szSerial, std::size(info_.szSerial)));
}

std::string DeviceContext::SerialAnsi() const {
    return nqx::text::WideToAnsi(Serial());
}

bool DeviceContext::OnOwnerThread() const {
    const DWORD owner = owner_.load();
    return owner == 0 || owner == ::GetCurrentThreadId();
}

void DeviceContext::CheckOwner() {
    DWORD expected = 0;
    const DWORD self = ::GetCurrentThreadId();
    if (owner_.compare_exchange_strong(expected, self) || expected == self) return;
    std::abort();
}

DeviceContext::SharedToken DeviceContext::Shared() const {
    std::lock_guard<std::mutex> hold(sharedLock_);
    return shared_;
}

void DeviceContext::Publish() {
    SharedToken now{handle_, Serial()};
    std::lock_guard<std::mutex> hold(sharedLock_);
    shared_ = std::move(now);
}

void DeviceContext::SetHandle(void* handle) {
    CheckOwner();
    handle_ = handle;
    Publish();
}

void DeviceContext::Close() {
    CheckOwner();
    {
        std::lock_guard<std::mutex> hold(sharedLock_);
        shared_.handle = NQLCOMM_NO_DEVICE;
    }
    DeviceUse().Close(&handle_);
}

TokenOpenResult DeviceContext::Open(const TokenOpen& request) {
    Close();
    auto list = std::make_unique<tagVXDEVICE_LIST>();
    uint32_t count = 0;
    const int listed = EnumVXDevices(list.get(), &count);
    const bool only = request.pick == TokenPick::OnlyToken;
    if (only) count_ = count;
    if (listed != 0 || count == 0 || (only && count != 1)) return {};
    constexpr uint32_t kBindTokenLength = 64;
    ::SetLastError(0);
    handle_ = OpenVXDevice(list->devices[0].szDevicePath, 0, request.bindToken,
                           request.bindToken ? kBindTokenLength : 0, request.pin, nullptr, 0, request.out,
                           request.outLength);
    Publish();
    if (handle_ != NQLCOMM_NO_DEVICE) return {TokenOpenOutcome::Opened, 0};
    return {TokenOpenOutcome::Failed, ::GetLastError()};
}

void DeviceContext::SetCount(uint32_t count) {
    CheckOwner();
    count_ = count;
}

void DeviceContext::ClearInfo() {
    CheckOwner();
    info_ = tagDEVICEINFO{};
    Publish();
}

TOKEN_STATUS DeviceContext::ReadInfo() {
    CheckOwner();
    const TOKEN_STATUS status = dev_getDeviceInformation(handle_, &info_);
    Publish();
    return status;
}

void DeviceContext::SetInfo(const tagDEVICEINFO& info) {
    CheckOwner();
    info_ = info;
    Publish();
}

void DeviceContext::SetSerial(const wchar_t* serial) {
    CheckOwner();
    lstrcpynW(info_.szSerial, serial ? serial : L"", static_cast<int>(std::size(info_.szSerial)));
    info_.dwFlags |= DEVICEINFO_SERIAL_VALID;
    Publish();
}

void DeviceContext::SetFirmware(const wchar_t* firmware) {
    CheckOwner();
    lstrcpynW(info_.szFirmware, firmware ? firmware : L"", static_cast<int>(std::size(info_.szFirmware)));
}

void DeviceContext::SetNewGeneration(bool newGeneration) {
    CheckOwner();
    newGeneration_ = newGeneration;
}
