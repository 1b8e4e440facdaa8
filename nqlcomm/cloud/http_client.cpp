#include "cloud/http_client.h"

#include <atomic>
#include <memory>
#include <vector>

#include "win/handles.h"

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

// What the status callback reports of one request. It lives until both the request's owner has
// let go of it and the handle reported closing (a cancelled request may close only once its
// pending step ended): whichever of the two comes second deletes it.
struct AsyncState {
    nqx::win::UniqueHandle done{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    nqx::win::UniqueHandle cancel{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool ok = false;
    DWORD bytes = 0;
    std::atomic<bool> released{false};
    // The request body and the read buffer: a cancelled step may still use them after Run left.
    std::string body;
    std::vector<uint8_t> piece = std::vector<uint8_t>(kPiece);

    static void Release(AsyncState* s) {
        if (s->released.exchange(true)) delete s;
    }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD length) {
    auto* state = reinterpret_cast<AsyncState*>(context);
    if (!state) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            state->ok = true;
            ::SetEvent(state->done.get());
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            state->ok = true;
            state->bytes = length;
            ::SetEvent(state->done.get());
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            state->ok = false;
            ::SetEvent(state->done.get());
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            AsyncState::Release(state);
            break;
        default:
            break;
    }
}

}  // namespace

HttpClient::HttpClient() {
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
    for (HANDLE e : cancelEvents_) ::SetEvent(e);
}

// One asynchronous request: its handle, its state, and its cancel event registered with the
// client for its lifetime.
class HttpClient::Request {
public:
    Request(HttpClient& owner, HINTERNET connection, const wchar_t* verb, const ServerAddress& to)
        : owner_(owner), state_(new AsyncState) {
        if (!state_->done || !state_->cancel) return;
        h_ = ::WinHttpOpenRequest(connection, verb, Widen(to.path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, to.secure ? WINHTTP_FLAG_SECURE : 0);
        if (!h_) return;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state_);
        ::WinHttpSetOption(h_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        ::WinHttpSetStatusCallback(h_, OnStatus,
                                   WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
        std::lock_guard lock(owner_.mutex_);
        owner_.cancelEvents_.insert(state_->cancel.get());
    }
    ~Request() {
        {
            std::lock_guard lock(owner_.mutex_);
            owner_.cancelEvents_.erase(state_->cancel.get());
        }
        if (!h_) {
            delete state_;
            return;
        }
        ::WinHttpCloseHandle(h_);
        AsyncState::Release(state_);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    HINTERNET get() const { return h_; }
    bool Cancelled() const { return ::WaitForSingleObject(state_->cancel.get(), 0) == WAIT_OBJECT_0; }
    // Waits for the step started last; false when it failed or the request was cancelled.
    bool Wait() {
        HANDLE events[2] = {state_->done.get(), state_->cancel.get()};
        return ::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 && state_->ok;
    }
    DWORD bytes() const { return state_->bytes; }
    AsyncState& state() { return *state_; }

private:
    HttpClient& owner_;
    AsyncState* state_;  // shared with the status callback, see AsyncState
    HINTERNET h_ = nullptr;
};

HttpResult HttpClient::Run(const ServerAddress& to, const wchar_t* verb, const std::string* body,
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
    std::string& sent = request.state().body;
    if (body) sent = *body;
    const DWORD size = DWORD(sent.size());
    if (!::WinHttpSendRequest(request.get(), headers, body ? DWORD(-1L) : 0,
                              body ? sent.data() : WINHTTP_NO_REQUEST_DATA, size, size, 0) ||
        !request.Wait())
        return failed();
    if (!::WinHttpReceiveResponse(request.get(), nullptr) || !request.Wait()) return failed();

    DWORD status = 0, statusSize = sizeof status;
    if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
        return failed();
    // The service answers 5xx when it cannot serve at all: the same as no connection for callers.
    if (status >= 500) return HttpResult::kNoConnection;
    if (status != 200) return HttpResult::kRefused;

    uint64_t total = 0;
    wchar_t lengthText[32] = {};
    DWORD lengthSize = sizeof lengthText;
    if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                              lengthText, &lengthSize, WINHTTP_NO_HEADER_INDEX)) {
        total = _wcstoui64(lengthText, nullptr, 10);
        if (total > maxBytes) return HttpResult::kTooLarge;
    }
    if (progress) progress(total, 0);

    std::vector<uint8_t>& piece = request.state().piece;
    uint64_t received = 0;
    // A read past an announced length only reports its end: one asynchronous step saved per call.
    while (!total || received < total) {
        if (!::WinHttpReadData(request.get(), piece.data(), kPiece, nullptr) || !request.Wait())
            return failed();
        const DWORD read = request.bytes();
        if (read == 0) break;
        received += read;
        if (received > maxBytes || (total && received > total)) return HttpResult::kTooLarge;
        if (!sink({piece.data(), read})) return HttpResult::kSinkFailed;
        if (progress) progress(total, received);
    }
    if (request.Cancelled()) return HttpResult::kCancelled;
    if (total && received != total) return HttpResult::kNoConnection;  // cut short
    return HttpResult::kOk;
}

HttpResult HttpClient::PostJson(const ServerAddress& to, const std::string& body, size_t maxAnswer,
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
