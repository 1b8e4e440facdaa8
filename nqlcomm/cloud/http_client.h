// HTTP over WinHTTP for the cloud half: one session (connections kept alive and reused), JSON
// calls, and downloads handed to a sink piece by piece. Answers are bounded before anything is
// allocated for them. Cancel, from any thread, ends every call in progress promptly.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "cloud/server_address.h"

namespace nqlcomm::cloud {

struct AsyncState;
class StateShelf;

enum class HttpResult {
    kOk,
    kNoConnection,  // the host could not be reached, or the connection broke
    kRefused,       // an HTTP status other than 200
    kTooLarge,      // the answer exceeds the bound
    kCancelled,
    kSinkFailed,  // the sink refused a piece (a disk full, ...)
};

// For tests: called with each request's handle before it is sent (to give it credentials, say).
using RequestHook = void (*)(HINTERNET request);
void SetRequestHook(RequestHook hook);

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // POST body as JSON to the address; the answer body (at most maxAnswer bytes) into *answer.
    HttpResult PostJson(const ServerAddress& to, std::string_view body, size_t maxAnswer,
                        std::string* answer);

    // GET: total is the announced length (an answer without one, or with fewer bytes, fails as a
    // broken connection); sink takes each piece in order and returns false to stop. progress
    // (total, received) follows every piece.
    using Sink = std::function<bool(std::span<const uint8_t>)>;
    using Progress = std::function<void(uint64_t total, uint64_t received)>;
    HttpResult Get(const ServerAddress& from, uint64_t maxBytes, const Sink& sink, const Progress& progress);

    // Ends every request in progress (they answer kCancelled); later requests run normally.
    void Cancel();

private:
    class Request;
    HttpResult Run(const ServerAddress& to, const wchar_t* verb, const std::string_view* body,
                   uint64_t maxBytes, const Sink& sink, const Progress& progress);

    // The connection handle to to's server, made on first use and kept while calls go there.
    std::shared_ptr<void> ConnectionTo(const ServerAddress& to);

    // An asynchronous session: a call waits until its request's steps end or a cancel comes. A
    // synchronous session would save a thread hop per call, but under Wine closing a
    // request's handle does not end a receive blocked in it: a cancel would wait for the server.
    HINTERNET session_ = nullptr;
    std::mutex mutex_;
    std::shared_ptr<void> connection_;  // guarded by mutex_; a call in progress holds its own share
    std::string connectionHost_;
    uint16_t connectionPort_ = 0;
    std::set<AsyncState*> inProgress_;  // guarded by mutex_
    std::shared_ptr<StateShelf> shelf_;
};

}  // namespace nqlcomm::cloud
