#include "cloud/http_client.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/wiping_allocator.h"
#include "cloud/call_trace.h"

namespace nqlcomm::cloud {
namespace {

constexpr int kResolveTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 60000;
constexpr DWORD kPiece = 64 * 1024;

struct CloseInternet {
    void operator()(HINTERNET h) const {
        if (h) ::WinHttpCloseHandle(h);
    }
};
using UniqueInternet = std::unique_ptr<void, CloseInternet>;

std::wstring Widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());  // addresses are checked ASCII
}

// A recursive lock on a critical section: under Wine its waits stay in the process, where the C++
// library's mutexes here wait on kernel events, one round trip to the Wine server each.
class CriticalSection {
public:
    CriticalSection() { ::InitializeCriticalSection(&cs_); }
    ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void lock() { ::EnterCriticalSection(&cs_); }
    void unlock() { ::LeaveCriticalSection(&cs_); }
    CRITICAL_SECTION* native() { return &cs_; }

private:
    CRITICAL_SECTION cs_;
};

std::atomic<RequestHook> g_requestHook{nullptr};

}  // namespace

void SetRequestHook(RequestHook hook) {
    g_requestHook = hook;
}

struct AsyncState;

// States kept for later requests: a new one's read buffer is fresh memory, which costs page faults
// on first use. The client owns the shelf; a state knows it only weakly, so that a handle
// reporting its closing after the client is gone frees its state instead.
class StateShelf : public std::enable_shared_from_this<StateShelf> {
public:
    AsyncState* Take();
    // The state of a request that ended normally, ready for the next one; freed when the shelf is full.
    void Keep(AsyncState* state);

private:
    static constexpr size_t kKept = 4;  // more than the calls a client makes at a time
    std::mutex mutex_;
    std::vector<std::unique_ptr<AsyncState>> kept_;  // guarded by mutex_
};

// What the status callback shares with one request. It lives until both the request's owner has
// let go of it and the handle reported closing (a cancelled request may close only once its
// pending step ended): whichever of the two comes second ends it, back to the shelf when the
// request ended normally.
//
// One condition variable wakes the owner for every step that ends and for a cancel; the counts
// tell which, so a wake-up is never taken for a step it does not belong to. A condition variable
// rather than an event: under Wine its wait and wake stay in the process, where setting and
// waiting for an event are a round trip to the Wine server each (about 60 us a wake-up on a
// loaded machine, against 11 us), and a state costs no kernel object to make.
struct AsyncState {
    // Guards the fields below; never held across a WinHTTP call that may wait for the peer (under
    // Wine a step started from the callback can run there and then, blocked on a stalled server):
    // Cancel and the owner take it and must never wait for the network. Recursive: a step may
    // report at once.
    CriticalSection mutex;
    CONDITION_VARIABLE woken = CONDITION_VARIABLE_INIT;
    HINTERNET handle = nullptr;  // null once the owner lets go
    uint32_t started = 0, ended = 0;
    bool failed = false, cancelled = false;
    // The callback is starting a chained step on handle; an owner leaving meanwhile hands the
    // closing of the handle to it (closeDeferred), so no step starts on a closed handle.
    uint32_t starting = 0;
    bool closeDeferred = false;
    DWORD bytes = 0;
    std::atomic<bool> released{false};
    bool reusable = false;  // set by the owner before it lets go
    std::weak_ptr<StateShelf> shelf;
    // The request body and the read buffer: a cancelled step may still use them after Run left.
    // The body carries passwords and check codes. WinHTTP may send it again until the answer's head
    // is in (an authentication challenge, a redirect), so it is wiped only then (WipeBody): once
    // the head is in, on an error, once the owner closed the handle, and when the state ends or
    // is kept, whichever way its request ended (unreachable, cancelled, refused).
    nqx::WipedString body;
    std::unique_ptr<uint8_t[]> piece = std::make_unique_for_overwrite<uint8_t[]>(kPiece);

    AsyncState() = default;
    ~AsyncState() { nqx::WipeText(body); }
    AsyncState(const AsyncState&) = delete;
    AsyncState& operator=(const AsyncState&) = delete;

    void Reuse() {
        handle = nullptr;
        started = ended = 0;
        failed = cancelled = false;
        starting = 0;
        closeDeferred = false;
        bytes = 0;
        released = false;
        reusable = false;
        nqx::WipeText(body);
        body.clear();
    }
    // The second of the owner and the closing handle to let go ends the state.
    void Release() {
        if (!released.exchange(true)) return;
        if (reusable)
            if (const std::shared_ptr<StateShelf> kept = shelf.lock()) return kept->Keep(this);
        delete this;
    }

    void WipeBody() {
        std::lock_guard lock(mutex);
        nqx::WipeText(body);
    }
    void EndStep(bool ok, DWORD read = 0) {
        std::lock_guard lock(mutex);
        failed = failed || !ok;
        bytes = read;
        ++ended;
        WakeOwner();
    }
    void CancelSteps() {
        std::lock_guard lock(mutex);
        cancelled = true;
        WakeOwner();
    }
    // With mutex held: the state lives until the closing handle reported, which a step reporting
    // here comes before; a state kept for the next request takes a stray wake-up as the counts say.
    void WakeOwner() { ::WakeAllConditionVariable(&woken); }
    // With mutex held through lock.
    void Sleep(std::unique_lock<CriticalSection>& lock) {
        ::SleepConditionVariableCS(&woken, lock.mutex()->native(), INFINITE);
    }
};

namespace {

// Starts the next step of a request from its callback, outside the state's lock (see AsyncState).
// When the owner let go meanwhile, the handle is closed here, as the last use of the state.
template <class Start>
void StartChained(AsyncState* state, Start start) {
    HINTERNET handle = nullptr;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled || !state->handle) return;
        handle = state->handle;
        ++state->starting;
    }
    const bool ok = start(handle);
    bool closeHere = false;
    {
        std::lock_guard lock(state->mutex);
        --state->starting;
        closeHere = state->closeDeferred && state->starting == 0;
    }
    if (!ok) state->EndStep(false);
    if (closeHere) {
        // A cancelled call (which under Wine may hold the state until the server lets go) keeps
        // no secret meanwhile: once the handle is closed WinHTTP sends the body no more.
        state->WipeBody();
        ::WinHttpCloseHandle(handle);  // its closing report may end the state
    }
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD length) {
    auto* state = reinterpret_cast<AsyncState*>(context);
    if (!state) return;
    switch (status) {
        // The answer's head, then its first piece, are asked for from here: the owner wakes once
        // for a small call. The piece goes to the state's buffer; the owner checks the head first.
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            StartChained(state, [](HINTERNET h) { return ::WinHttpReceiveResponse(h, nullptr) != FALSE; });
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            // The receive has completed: WinHTTP sends the body no more.
            state->WipeBody();
            StartChained(state, [state](HINTERNET h) {
                return ::WinHttpReadData(h, state->piece.get(), kPiece, nullptr) != FALSE;
            });
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            state->EndStep(true, length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            state->WipeBody();
            state->EndStep(false);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            state->Release();
            break;
        default:
            break;
    }
}

}  // namespace

HttpClient::HttpClient() : shelf_(std::make_shared<StateShelf>()) {
    session_ = ::WinHttpOpen(L"NQLComm/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session_)
        ::WinHttpSetTimeouts(session_, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs,
                             kReceiveTimeoutMs);
}

HttpClient::~HttpClient() {
    connection_.reset();
    if (session_) ::WinHttpCloseHandle(session_);
}

std::shared_ptr<void> HttpClient::ConnectionTo(const ServerAddress& to) {
    // One connection handle per server for every call: WinHTTP keeps the socket behind it alive.
    std::lock_guard lock(mutex_);
    if (!connection_ || connectionHost_ != to.host || connectionPort_ != to.port) {
        HINTERNET h = ::WinHttpConnect(session_, Widen(to.host).c_str(), to.port, 0);
        if (!h) return nullptr;
        connection_ = std::shared_ptr<void>(h, CloseInternet{});
        connectionHost_ = to.host;
        connectionPort_ = to.port;
    }
    return connection_;
}

void HttpClient::Cancel() {
    std::lock_guard lock(mutex_);
    for (AsyncState* state : inProgress_) state->CancelSteps();
}

// One asynchronous request: its handle, and its state registered with the client for its
// lifetime so that Cancel reaches it.
class HttpClient::Request {
public:
    Request(HttpClient& owner, HINTERNET connection, const wchar_t* verb, const ServerAddress& to)
        : owner_(owner), state_(owner.shelf_->Take()) {
        if (!state_) return;
        h_ = ::WinHttpOpenRequest(connection, verb, Widen(to.path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, to.secure ? WINHTTP_FLAG_SECURE : 0);
        if (!h_) return;
        state_->handle = h_;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state_);
        ::WinHttpSetOption(h_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        ::WinHttpSetStatusCallback(h_, OnStatus,
                                   WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
        std::lock_guard lock(owner_.mutex_);
        owner_.inProgress_.insert(state_);
    }
    ~Request() {
        if (!state_) return;
        if (!h_) {
            delete state_;
            return;
        }
        {
            std::lock_guard lock(owner_.mutex_);
            owner_.inProgress_.erase(state_);
        }
        bool deferred = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->handle = nullptr;
            deferred = state_->closeDeferred = state_->starting > 0;
            state_->reusable =
                !deferred && !state_->cancelled && !state_->failed && state_->ended == state_->started;
        }
        // A step still being started (perhaps blocked in the peer) closes the handle when it returns.
        if (!deferred) {
            ::WinHttpCloseHandle(h_);
            state_->WipeBody();  // the handle is closed: the body is sent no more (see StartChained)
        }
        state_->Release();
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    HINTERNET get() const { return h_; }
    bool Cancelled() const {
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }
    // Counts a step about to start: Wait returns when it ended.
    void Starting() {
        std::lock_guard lock(state_->mutex);
        ++state_->started;
    }
    // Waits for the steps started; false when one failed or the request was cancelled.
    bool Wait() {
        std::unique_lock lock(state_->mutex);
        for (;;) {
            if (state_->cancelled || state_->failed) return false;
            if (state_->ended >= state_->started) return true;
            state_->Sleep(lock);
        }
    }
    DWORD bytes() const {
        std::lock_guard lock(state_->mutex);
        return state_->bytes;
    }
    AsyncState& state() { return *state_; }

private:
    HttpClient& owner_;
    AsyncState* state_;  // shared with the status callback, see AsyncState
    HINTERNET h_ = nullptr;
};

AsyncState* StateShelf::Take() {
    {
        std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            AsyncState* state = kept_.back().release();
            kept_.pop_back();
            return state;
        }
    }
    auto state = std::make_unique<AsyncState>();
    state->shelf = weak_from_this();
    return state.release();
}

void StateShelf::Keep(AsyncState* state) {
    state->Reuse();
    std::unique_ptr<AsyncState> owned(state);
    std::lock_guard lock(mutex_);
    if (kept_.size() < kKept) kept_.push_back(std::move(owned));
}

HttpResult HttpClient::Run(const ServerAddress& to, const wchar_t* verb, const std::string_view* body,
                           uint64_t maxBytes, const Sink& sink, const Progress& progress) {
    if (!session_) return HttpResult::kNoConnection;
    const std::shared_ptr<void> connection = ConnectionTo(to);
    if (!connection) return HttpResult::kNoConnection;
    Request request(*this, connection.get(), verb, to);
    if (!request.get()) return HttpResult::kNoConnection;
    auto failed = [&] { return request.Cancelled() ? HttpResult::kCancelled : HttpResult::kNoConnection; };

    // Never follow a redirect: it could lead to an address the checks above would refuse.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    const wchar_t* headers = body ? L"Content-Type: application/json\r\n" : WINHTTP_NO_ADDITIONAL_HEADERS;
    nqx::WipedString& sent = request.state().body;
    if (body) sent.assign(*body);
    if (const RequestHook hook = g_requestHook.load()) hook(request.get());
    const DWORD size = DWORD(sent.size());
    // One step: sent, the answer's head received and its first piece read.
    request.Starting();
    MarkCallStep(CallStep::kPrepare);
    if (!::WinHttpSendRequest(request.get(), headers, body ? DWORD(-1L) : 0,
                              body ? sent.data() : WINHTTP_NO_REQUEST_DATA, size, size, 0) ||
        !request.Wait())
        return failed();
    MarkCallStep(CallStep::kNetwork);

    DWORD status = 0, statusSize = sizeof status;
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
        return failed();
    // The service answers 5xx when it cannot serve at all: the same as no connection for callers.
    if (status >= 500) return HttpResult::kNoConnection;
    if (status != 200) return HttpResult::kRefused;

    // Only a length tells a whole answer from one cut short: WinHTTP ends a body that runs to the
    // connection's close, and a chunked one cut before its last chunk, as if it were complete.
    // The service gives every answer its length; an answer without one is taken for a broken one.
    wchar_t lengthText[32] = {};
    DWORD lengthSize = sizeof lengthText;
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                               lengthText, &lengthSize, WINHTTP_NO_HEADER_INDEX))
        return request.Cancelled() ? HttpResult::kCancelled : HttpResult::kNoConnection;
    wchar_t* end = nullptr;
    const uint64_t total = _wcstoui64(lengthText, &end, 10);
    if (end == lengthText || *end != L'\0') return HttpResult::kNoConnection;
    if (total > maxBytes) return HttpResult::kTooLarge;
    if (progress) progress(total, 0);

    const uint8_t* piece = request.state().piece.get();
    uint64_t received = 0;
    for (DWORD read = request.bytes(); read != 0; read = request.bytes()) {
        received += read;
        if (received > maxBytes || received > total) return HttpResult::kTooLarge;
        if (!sink({piece, read})) return HttpResult::kSinkFailed;
        if (progress) progress(total, received);
        // A read past the announced length only reports its end: one step saved per call.
        if (received == total) break;
        request.Starting();
        if (!::WinHttpReadData(request.get(), request.state().piece.get(), kPiece, nullptr) ||
            !request.Wait())
            return failed();
    }
    MarkCallStep(CallStep::kAnswer);
    if (request.Cancelled()) return HttpResult::kCancelled;
    if (received != total) return HttpResult::kNoConnection;  // cut short
    return HttpResult::kOk;
}

HttpResult HttpClient::PostJson(const ServerAddress& to, std::string_view body, size_t maxAnswer,
                                std::string* answer) {
    answer->clear();
    return Run(
        to, L"POST", &body, maxAnswer,
        [answer](std::span<const uint8_t> bytes) {
            answer->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        },
        nullptr);
}

HttpResult HttpClient::Get(const ServerAddress& from, uint64_t maxBytes, const Sink& sink,
                           const Progress& progress) {
    return Run(from, L"GET", nullptr, maxBytes, sink, progress);
}

}  // namespace nqlcomm::cloud
