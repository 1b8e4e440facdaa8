/*
 * Times and drives two bare HTTP clients that repeat one fixed POST. BareWinHttp sends each
 * request with its Step as context. OnStatus then chains header receipt, the Content-Length query
 * and the body reads on WinHTTP's threads, and signals the Step's event when the body is in.
 * RoundTrip waits on that event for up to 10 s. BareWinsock writes a prebuilt request to a kept
 * TCP socket and reads until the head plus Content-Length bytes are in, retrying once when a
 * reused connection turns out closed. Both require every body to equal the first one received.
 */
#include "bare_loops.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace nqlcomm::bench {

bool ParseServer(const std::string& server, Call* call) {
    const std::string scheme = "http://";
    if (server.rfind(scheme, 0) != 0) return false;
    const std::string rest = server.substr(scheme.size());
    const size_t colon = rest.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const int port = std::atoi(rest.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return false;
    call->host = rest.substr(0, colon);
    call->port = static_cast<unsigned short>(port);
    return true;
}

// With frequency 10,000,000 and a count of 25,000,000 this returns 2,500,000 us.
double NowUs() {
    LARGE_INTEGER now, frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) * 1e6 / double(frequency.QuadPart);
}

// ---- WinHTTP

struct BareWinHttp::Step {
    // An auto-reset event, so the wait in RoundTrip consumes the signal and resets it.
    HANDLE done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // An answer body must fit in 16 KiB; a larger Content-Length fails the call in OnStatus.
    char body[16 * 1024];
    DWORD length = 0, got = 0;
    bool ok = true;

    ~Step() { ::CloseHandle(done); }
    // Within one call ok can only fall; RoundTrip sets it back to true before each send.
    void Finish(bool good) {
        ok = ok && good;
        ::SetEvent(done);
    }
};

namespace {

// Runs on WinHTTP's threads. The context is the Step pointer given to WinHttpSendRequest, and a
// zero context is ignored.
void CALLBACK OnStatus(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID, DWORD length) {
    auto* step = reinterpret_cast<BareWinHttp::Step*>(context);
    if (!step) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!::WinHttpReceiveResponse(h, nullptr)) step->Finish(false);
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: {
            // Without a Content-Length header the query fails and the call ends as failed.
            DWORD size = sizeof step->length;
            if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                       WINHTTP_HEADER_NAME_BY_INDEX, &step->length, &size,
                                       WINHTTP_NO_HEADER_INDEX) ||
                step->length > sizeof step->body) {
                step->Finish(false);
            } else if (step->length == 0) {
                step->Finish(true);
            } else if (!::WinHttpReadData(h, step->body, step->length, nullptr)) {
                step->Finish(false);
            }
            break;
        }
        // length is the count of bytes this read delivered, and 0 marks the end of data. For
        // example, with Content-Length 100, reads of 60 then 40 bring got to 100 and Finish(true).
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            step->got += length;
            if (length == 0 || step->got >= step->length) {
                step->Finish(step->got == step->length);
            } else if (!::WinHttpReadData(h, step->body + step->got, step->length - step->got, nullptr)) {
                step->Finish(false);
            }
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            step->Finish(false);
            break;
        default:
            break;
    }
}

}  // namespace

// Each byte of the path becomes one wide character. If WinHttpOpen fails, both handles stay null
// and every RoundTrip returns false.
BareWinHttp::BareWinHttp(const Call& call)
    : call_(call), path_(call.path.begin(), call.path.end()), step_(new Step) {
    // NQLComm's agent name: the request's bytes are the same as NQLComm's.
    session_ = ::WinHttpOpen(L"NQLComm/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session_) return;
    ::WinHttpSetStatusCallback(session_, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS, 0);
    const std::wstring host(call.host.begin(), call.host.end());
    connection_ = ::WinHttpConnect(session_, host.c_str(), call.port, 0);
}

BareWinHttp::~BareWinHttp() {
    if (connection_) ::WinHttpCloseHandle(connection_);
    if (session_) ::WinHttpCloseHandle(session_);
    delete step_;
}

// prepare spans WinHttpOpenRequest, network runs from the send to the event, and close covers the
// status query and handle close.
bool BareWinHttp::RoundTrip(Steps* steps) {
    if (!connection_ || !step_->done) return false;
    const double start = steps ? NowUs() : 0;
    HINTERNET request = ::WinHttpOpenRequest(connection_, L"POST", path_.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    if (!request) return false;
    // Reset before the send, because this request's callbacks write into the same Step as earlier
    // calls.
    step_->length = step_->got = 0;
    step_->ok = true;
    const DWORD size = static_cast<DWORD>(call_.body.size());
    const double sending = steps ? NowUs() : 0;
    // DWORD(-1L) marks the header string as null-terminated. No signal within 10 s fails the call.
    bool ok = ::WinHttpSendRequest(request, L"Content-Type: application/json\r\n", DWORD(-1L),
                                   call_.body.data(), size, size, reinterpret_cast<DWORD_PTR>(step_)) &&
              ::WaitForSingleObject(step_->done, 10000) == WAIT_OBJECT_0 && step_->ok;
    const double answered = steps ? NowUs() : 0;
    DWORD status = 0, statusSize = sizeof status;
    ok = ok &&
         ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX) &&
         status == 200;
    ::WinHttpCloseHandle(request);
    if (!ok) return false;
    // Uses got, the bytes actually read.
    const std::string answer(step_->body, step_->got);
    // The first successful answer becomes the reference that every later answer must equal.
    if (first_.empty()) first_ = answer;
    if (steps) *steps = {sending - start, answered - sending, NowUs() - answered};
    return answer == first_;
}

// ---- Winsock

namespace {

struct WinsockStartup {
    WinsockStartup() {
        WSADATA data;
        ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockStartup() {
        if (ok) ::WSACleanup();
    }
    bool ok = false;
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

BareWinsock::BareWinsock(const Call& call) : call_(call) {
    // A function-local static, so WSAStartup runs on the first construction only and WSACleanup
    // runs at program exit.
    static WinsockStartup startup;
    // Built once and resent unchanged on every round trip.
    request_ = "POST " + call.path + " HTTP/1.1\r\nHost: " + call.host + ":" + std::to_string(call.port) +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(call.body.size()) +
               "\r\n\r\n" + call.body;
}

BareWinsock::~BareWinsock() {
    Disconnect();
}

// The host must be a numeric IPv4 literal, because inet_pton refuses names.
bool BareWinsock::Connect() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return false;
    BOOL noDelay = TRUE;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = ::htons(call_.port);
    if (::inet_pton(AF_INET, call_.host.c_str(), &to.sin_addr) != 1 ||
        ::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        Disconnect();
        return false;
    }
    // A fresh connection counts as unused, so a failure on its first exchange is not retried.
    started_ = false;
    return true;
}

void BareWinsock::Disconnect() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

// Makes two attempts at most. The second happens only when a reused connection fails on send or
// closes before any answer byte arrives.
bool BareWinsock::RoundTrip() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (socket_ == INVALID_SOCKET && !Connect()) return false;
        // A connection the service closed after its last answer fails here on its first use only.
        const bool reused = started_;
        started_ = true;
        if (::send(socket_, request_.data(), int(request_.size()), 0) != int(request_.size())) {
            Disconnect();
            if (reused) continue;
            return false;
        }
        answer_.clear();
        char piece[16 * 1024];
        size_t headEnd = std::string::npos, total = 0;
        bool close = false;
        for (;;) {
            // Stops once the head has been found and all bytes up to total are in.
            if (headEnd != std::string::npos && answer_.size() >= total) break;
            const int n = ::recv(socket_, piece, sizeof piece, 0);
            if (n <= 0) {
                Disconnect();
                if (reused && answer_.empty()) break;
                return false;
            }
            answer_.append(piece, size_t(n));
            if (headEnd == std::string::npos && (headEnd = answer_.find("\r\n\r\n")) != std::string::npos) {
                const std::string head = Lower(answer_.substr(0, headEnd));
                // The head is lower-cased first, so only a status line starting "http/1.1 200"
                // passes.
                if (head.rfind("http/1.1 200", 0) != 0) return false;
                const size_t at = head.find("\r\ncontent-length:");
                if (at == std::string::npos) return false;
                // Adds 4 for the blank line: headEnd 100 and Content-Length 25 give a total of
                // 129.
                total = headEnd + 4 + std::strtoul(head.c_str() + at + 17, nullptr, 10);
                // With "connection: close" the socket is closed after the read, so the next call
                // reconnects.
                close = head.find("\r\nconnection: close") != std::string::npos;
            }
        }
        // Reached only when a reused socket closed before any byte; the next attempt reconnects.
        if (socket_ == INVALID_SOCKET) continue;  // the kept connection had been closed: once more
        // Extra bytes beyond the announced length fail the call.
        if (answer_.size() != total) return false;
        if (close) Disconnect();
        const std::string body = answer_.substr(headEnd + 4);
        if (first_.empty()) first_ = body;
        return body == first_;
    }
    return false;
}

}  // namespace nqlcomm::bench
