#include "cloud/http_client.h"

#include <memory>
#include <vector>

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

}  // namespace

HttpClient::HttpClient() {
    session_ = ::WinHttpOpen(L"NQLComm/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    if (session_) ::WinHttpSetTimeouts(session_, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs);
}

HttpClient::~HttpClient() {
    Cancel();
    if (session_) ::WinHttpCloseHandle(session_);
}

bool HttpClient::Register(HINTERNET request) {
    std::lock_guard lock(mutex_);
    active_.insert(request);
    return true;
}

bool HttpClient::Unregister(HINTERNET request) {
    std::lock_guard lock(mutex_);
    return active_.erase(request) == 0;
}

void HttpClient::Cancel() {
    std::lock_guard lock(mutex_);
    // Closing a request handle makes a call blocked on it return at once with an error.
    for (HINTERNET h : active_) ::WinHttpCloseHandle(h);
    active_.clear();
}

// A request handle registered for Cancel for its lifetime; whoever removes it closes it.
class HttpClient::Request {
public:
    Request(HttpClient& owner, HINTERNET h) : owner_(owner), h_(h) {
        if (h_) owner_.Register(h_);
    }
    ~Request() {
        if (h_ && !owner_.Unregister(h_)) ::WinHttpCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }
    bool Cancelled() {
        std::lock_guard lock(owner_.mutex_);
        return h_ && owner_.active_.count(h_) == 0;
    }

private:
    HttpClient& owner_;
    HINTERNET h_;
};

HttpResult HttpClient::Run(const ServerAddress& to, const wchar_t* verb, const std::string* body, uint64_t maxBytes,
                           const Sink& sink, const Progress& progress) {
    if (!session_) return HttpResult::kNoConnection;
    UniqueInternet connection(::WinHttpConnect(session_, Widen(to.host).c_str(), to.port, 0));
    if (!connection) return HttpResult::kNoConnection;
    Request request(*this, ::WinHttpOpenRequest(connection.get(), verb, Widen(to.path).c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                to.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.get()) return HttpResult::kNoConnection;
    auto failed = [&] { return request.Cancelled() ? HttpResult::kCancelled : HttpResult::kNoConnection; };

    // Never follow a redirect: it could lead to an address the checks above would refuse.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    const wchar_t* headers = body ? L"Content-Type: application/json\r\n" : WINHTTP_NO_ADDITIONAL_HEADERS;
    const DWORD size = body ? DWORD(body->size()) : 0;
    if (!::WinHttpSendRequest(request.get(), headers, body ? DWORD(-1L) : 0,
                              body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, size, size, 0) ||
        !::WinHttpReceiveResponse(request.get(), nullptr))
        return failed();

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
    if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lengthText,
                              &lengthSize, WINHTTP_NO_HEADER_INDEX)) {
        total = _wcstoui64(lengthText, nullptr, 10);
        if (total > maxBytes) return HttpResult::kTooLarge;
    }
    if (progress) progress(total, 0);

    std::vector<uint8_t> piece(kPiece);
    uint64_t received = 0;
    for (;;) {
        DWORD read = 0;
        if (!::WinHttpReadData(request.get(), piece.data(), kPiece, &read)) return failed();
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
    return Run(to, L"POST", &body, maxAnswer,
               [answer](std::span<const uint8_t> bytes) {
                   answer->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                   return true;
               },
               nullptr);
}

HttpResult HttpClient::Get(const ServerAddress& from, uint64_t maxBytes, const Sink& sink, const Progress& progress) {
    return Run(from, L"GET", nullptr, maxBytes, sink, progress);
}

}  // namespace nqlcomm::cloud
