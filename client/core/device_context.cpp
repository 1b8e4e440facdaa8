/*
 * Implements the one process-wide token context. Readers take lock_ briefly and return copies.
 * Every change first passes CheckOwner, which lets only the first changing thread and the runner's
 * thread through. Opens, closes and record reads hold opening_ for their whole span but take lock_
 * only around each field write. The slow NQLComm calls therefore run without lock_, and readers
 * are not held up by them. The global references are bound to the instance's fields when the
 * program starts and read them without the lock. The runner is built with the context, started on
 * demand by Runner() and stopped under runnerLock_.
 */
#include "device_context.h"

#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "PrefstoreAPI.h"
#include "key_wait.h"
#include "text/code_page.h"
#include "text/record_field.h"

// A friend of DeviceContext that hands out references to its private fields, only so that the old
// globals can be bound to them.
struct DeviceContextViews {
    static void* const& Handle(const DeviceContext& c) { return c.handle_; }
    static const uint32_t& Count(const DeviceContext& c) { return c.count_; }
    static const tagDEVICEINFO& Info(const DeviceContext& c) { return c.info_; }
    static const bool& NewGeneration(const DeviceContext& c) { return c.newGeneration_; }
};

namespace {
// Defined before the references below. Within one file, static objects are initialized in order of
// definition, so the references bind to a context that is already constructed.
DeviceContext context;
}  // namespace

void* const& g_hDevice = DeviceContextViews::Handle(context);
const uint32_t& g_nDeviceCount = DeviceContextViews::Count(context);
const tagDEVICEINFO& g_deviceInfo = DeviceContextViews::Info(context);
const bool& g_bNewGenDevice = DeviceContextViews::NewGeneration(context);

DeviceContext& DeviceContext::Instance() {
    return context;
}

DeviceContext::DeviceContext() : runner_(std::make_unique<CDownloadCommandThread>()) {}

DeviceContext::~DeviceContext() {
    // An operation that does not end is left to the process's end rather than waited for forever.
    if (!StopRunner()) (void)runner_.release();
}

// ---- Reading ----------------------------------------------------------------------------------

void* DeviceContext::Handle() const {
    std::lock_guard hold(lock_);
    return handle_;
}

uint32_t DeviceContext::Count() const {
    std::lock_guard hold(lock_);
    return count_;
}

tagDEVICEINFO DeviceContext::Info() const {
    std::lock_guard hold(lock_);
    return info_;
}

bool DeviceContext::NewGeneration() const {
    std::lock_guard hold(lock_);
    return newGeneration_;
}

TokenFlags DeviceContext::Flags() const {
    std::lock_guard hold(lock_);
    return flags_;
}

std::wstring DeviceContext::SerialLocked() const {
    // The caller holds lock_. wcsnlen is bounded by the array, so a serial that fills the field
    // without a terminator is still read in full.
    return std::wstring(info_.szSerial, ::wcsnlen(info_.szSerial, std::size(info_.szSerial)));
}

std::wstring DeviceContext::Serial() const {
    std::lock_guard hold(lock_);
    return SerialLocked();
}

std::string DeviceContext::SerialAnsi() const {
    return nqx::text::WideToAnsi(Serial());
}

bool DeviceContext::HasBindToken() const {
    std::lock_guard hold(lock_);
    return bindToken_.Usable();
}

BindToken DeviceContext::CurrentBindToken() const {
    std::lock_guard hold(lock_);
    return bindToken_;
}

const std::string& DeviceContext::FixedPin() const {
    // The first caller reads the setting and concurrent callers wait for it; later calls return
    // the cached string. The fallback applies when ReadConfigFun returns 0 or less. The wide
    // buffer is wiped once it has been converted.
    std::call_once(fixedPinRead_, [this] {
        wchar_t pin[32] = {};
        fixedPin_ = ReadConfigFun(L"Client", L"FixedPin", pin, sizeof pin) > 0 ? nqx::text::WideToAnsi(pin)
                                                                               : std::string("417294");
        ::SecureZeroMemory(pin, sizeof pin);
    });
    return fixedPin_;
}

DeviceContext::SharedToken DeviceContext::Shared() const {
    std::lock_guard hold(lock_);
    // Handle and serial are taken under one lock, so they always describe the same token.
    return {handle_, SerialLocked()};
}

// ---- The token's sequence ---------------------------------------------------------------------

CDownloadCommandThread& DeviceContext::Runner() {
    std::lock_guard hold(runnerLock_);
    // Starts the sequence on the first call, and again after StopRunner has left it stopped.
    if (!runner_->IsRunning()) runner_->Start();
    return *runner_;
}

bool DeviceContext::StopRunner(DWORD milliseconds) {
    // Called before runnerLock_ is taken, because RequestRunnerStop takes that std::mutex itself
    // and a second lock on the same thread would deadlock.
    RequestRunnerStop();
    std::lock_guard hold(runnerLock_);
    return runner_->StopWithin(milliseconds);
}

void DeviceContext::RequestRunnerStop() {
    std::lock_guard hold(runnerLock_);
    // Nothing more is done when the sequence is not running or RequestStop returns false. The
    // key-wait end below takes lock_ (through Handle()) while runnerLock_ is held.
    if (!runner_->IsRunning() || !runner_->RequestStop()) return;
    // A key wait would hold the running operation for up to the token's time-out; only a token that
    // says it waits for the key is told to end it.
    if (runner_->Pending() > 0) EndPendingKeyWait(Handle());
}

// ---- Changes ----------------------------------------------------------------------------------

bool DeviceContext::OnOwnerThread() const {
    // Before the first change owner_ is 0 and every thread passes; the runner's thread always
    // passes.
    if (runner_->RunsTasksOnCurrentThread()) return true;
    const DWORD owner = owner_.load();
    return owner == 0 || owner == ::GetCurrentThreadId();
}

void DeviceContext::CheckOwner() {
    if (runner_->RunsTasksOnCurrentThread()) return;
    DWORD expected = 0;
    const DWORD self = ::GetCurrentThreadId();
    // The first caller claims ownership by moving owner_ from 0 to its own id. A failed exchange
    // leaves the current owner in expected, so the owner itself still passes. Example: thread 100
    // claims first; when thread 200 calls later, expected becomes 100, which is not 200, and the
    // process aborts.
    if (owner_.compare_exchange_strong(expected, self) || expected == self) return;
    std::abort();
}

void DeviceContext::SetHandle(void* handle) {
    CheckOwner();
    std::lock_guard hold(lock_);
    handle_ = handle;
}

void DeviceContext::Close() {
    CheckOwner();
    std::lock_guard opening(opening_);
    CloseOpening();
}

void DeviceContext::CloseOpening() {
    void* closing = NQLCOMM_NO_DEVICE;
    {
        // Readers see no token from here on; the close itself waits, unlocked, for the operations
        // that still use the handle.
        std::lock_guard hold(lock_);
        std::swap(closing, handle_);
    }
    use_.Close(&closing);
}

TokenOpenResult DeviceContext::Open(const TokenOpen& request) {
    CheckOwner();
    std::lock_guard opening(opening_);
    return OpenLocked(request);
}

TokenOpenResult DeviceContext::OpenLocked(const TokenOpen& request) {
    // The previous token is closed even when this open then fails, so after any failed open
    // Handle() is NQLCOMM_NO_DEVICE.
    CloseOpening();
    // The record is zeroed only on request; otherwise it keeps what the previous token left until
    // it is read again.
    if (request.readRecord) {
        std::lock_guard hold(lock_);
        info_ = tagDEVICEINFO{};
    }
    auto list = std::make_unique<tagVXDEVICE_LIST>();
    uint32_t count = 0;
    const int listed = EnumVXDevices(list.get(), &count);
    const bool only = request.pick == TokenPick::OnlyToken;
    if (only) {
        std::lock_guard hold(lock_);
        // For the detection the number found is stored before the checks below. With 0 or 2
        // tokens, Count() still tells NoTokenText which message to show.
        count_ = count;
    }
    // Returns NoToken with lastError 0 when enumeration fails, nothing is attached, or OnlyToken
    // finds other than one. With two attached, OnlyToken stops here while FirstToken opens
    // devices[0].
    if (listed != 0 || count == 0 || (only && count != 1)) return {};
    constexpr uint32_t kBindTokenLength = 64;
    ::SetLastError(0);
    void* opened = OpenVXDevice(list->devices[0].szDevicePath, 0, request.bindToken,
                                request.bindToken ? kBindTokenLength : 0, request.pin, nullptr, 0,
                                request.out, request.outLength);
    const DWORD error = ::GetLastError();
    {
        std::lock_guard hold(lock_);
        // Stored even when the open failed, so readers then see no token.
        handle_ = opened;
    }
    if (opened == NQLCOMM_NO_DEVICE) return {TokenOpenOutcome::Failed, error};
    if (request.readRecord) {
        // The serial is read first and lands in info_; ReadInfoOpening then starts from that
        // record, so the serial survives unless the token answers with its own. opening_ is held
        // by the caller, so both reads use this handle.
        ReadSerialOpening();
        ReadInfoOpening();
    }
    return {TokenOpenOutcome::Opened, 0};
}

TokenOpenResult DeviceContext::OpenWithFixedPin() {
    CheckOwner();
    const BindToken token = CurrentBindToken();
    // The length starts at the buffer's full size.
    uint32_t length = sizeof openResult_;
    // readRecord stays false, so the record read at detection is kept.
    return Open({TokenPick::FirstToken, token.Bytes(), FixedPin().c_str(), openResult_, &length});
}

TokenOpenOutcome DeviceContext::ReopenWithPin(const std::string& pin) {
    CheckOwner();
    const BindToken token = CurrentBindToken();
    unsigned char out[128] = {};
    uint32_t outLength = 0;
    const TokenOpenOutcome opened =
        Open({TokenPick::OnlyToken, token.Bytes(), pin.c_str(), out, &outLength, true}).outcome;
    // Only NoToken clears the present flag; a Failed open leaves it as it was.
    if (opened == TokenOpenOutcome::NoToken) SetPresent(false);
    return opened;
}

bool DeviceContext::ReopenWithBindToken() {
    CheckOwner();
    const BindToken token = CurrentBindToken();
    // No PIN and no result buffer are passed.
    return Open({TokenPick::FirstToken, token.Bytes()}).outcome == TokenOpenOutcome::Opened;
}

void DeviceContext::SetCount(uint32_t count) {
    CheckOwner();
    std::lock_guard hold(lock_);
    count_ = count;
}

void DeviceContext::ClearInfo() {
    CheckOwner();
    std::lock_guard hold(lock_);
    info_ = tagDEVICEINFO{};
}

TOKEN_STATUS DeviceContext::ReadInfo() {
    CheckOwner();
    std::lock_guard opening(opening_);
    return ReadInfoOpening();
}

TOKEN_STATUS DeviceContext::ReadInfoOpening() {
    // Read without lock_ (the token may take its time), stored whole: NQLComm fills what the token
    // answered over what the record held.
    tagDEVICEINFO info = Info();
    const TOKEN_STATUS status = dev_getDeviceInformation(Handle(), &info);
    std::lock_guard hold(lock_);
    // Stored whatever the status, since the client does not test it.
    info_ = info;
    return status;
}

void DeviceContext::ReadSerial() {
    CheckOwner();
    std::lock_guard opening(opening_);
    ReadSerialOpening();
}

void DeviceContext::ReadSerialOpening() {
    char serial[17] = {};
    // A token that does not answer leaves the record untouched. The buffer holds 16 characters
    // plus the terminator.
    if (dev_getDeviceID(Handle(), serial, 17) != TOKEN_STATUS_OK) return;
    wchar_t wide[17] = {};
    nqx::text::CodePageToWideField(wide, nqx::text::FieldText(serial));
    std::lock_guard hold(lock_);
    // lstrcpynW truncates to the field and always writes a terminator.
    lstrcpynW(info_.szSerial, wide, static_cast<int>(std::size(info_.szSerial)));
    info_.dwFlags |= DEVICEINFO_SERIAL_VALID;
}

void DeviceContext::SetInfo(const tagDEVICEINFO& info) {
    CheckOwner();
    std::lock_guard hold(lock_);
    info_ = info;
}

void DeviceContext::SetSerial(const wchar_t* serial) {
    CheckOwner();
    std::lock_guard hold(lock_);
    // A null serial is stored as empty and is still marked valid.
    lstrcpynW(info_.szSerial, serial ? serial : L"", static_cast<int>(std::size(info_.szSerial)));
    info_.dwFlags |= DEVICEINFO_SERIAL_VALID;
}

void DeviceContext::SetFirmware(const wchar_t* firmware) {
    CheckOwner();
    std::lock_guard hold(lock_);
    lstrcpynW(info_.szFirmware, firmware ? firmware : L"", static_cast<int>(std::size(info_.szFirmware)));
}

void DeviceContext::SetNewGeneration(bool newGeneration) {
    CheckOwner();
    std::lock_guard hold(lock_);
    newGeneration_ = newGeneration;
}

void DeviceContext::SetFlags(const TokenFlags& flags) {
    CheckOwner();
    std::lock_guard hold(lock_);
    flags_ = flags;
}

void DeviceContext::SetPresent(bool present) {
    CheckOwner();
    std::lock_guard hold(lock_);
    flags_.present = present;
}

void DeviceContext::SetPinSet(bool pinSet) {
    CheckOwner();
    std::lock_guard hold(lock_);
    flags_.pinSet = pinSet;
}

void DeviceContext::SetHasUserKey(bool hasUserKey) {
    CheckOwner();
    std::lock_guard hold(lock_);
    flags_.hasUserKey = hasUserKey;
}

void DeviceContext::StoreBindToken(const unsigned char (&token)[BindToken::kLength]) {
    CheckOwner();
    std::lock_guard hold(lock_);
    bindToken_.Store(token);
}

// The binding token stored for this serial number, as the hexadecimal text the binding kept.
bool DeviceContext::LoadBindToken() {
    CheckOwner();
    // With no record read the serial is empty, and no lookup is made.
    const std::string serial = SerialAnsi();
    PrefstoreAPI* store = PrefstoreAPI::Instance();
    char text[128] = {};
    // The decode works on a copy, so a failed load never touches the stored bytes while a reader
    // copies them.
    BindToken loaded = CurrentBindToken();
    // Short-circuits at the first failure: no store, empty serial, no stored entry, or text
    // LoadHex rejects. strnlen is bounded by the buffer, so unterminated text is not overrun.
    const bool usable = store && !serial.empty() && store->Get_BTokenInf(serial, text) &&
                        loaded.LoadHex(text, strnlen(text, sizeof text));
    ::SecureZeroMemory(text, sizeof text);
    std::lock_guard hold(lock_);
    bindToken_ = loaded;
    // On failure the copy, as LoadHex left it, is still stored but marked unusable, in line with
    // Drop keeping the bytes for the next open.
    if (!usable) bindToken_.Drop();
    return usable;
}

void DeviceContext::DropBindToken() {
    CheckOwner();
    std::lock_guard hold(lock_);
    bindToken_.Drop();
}
