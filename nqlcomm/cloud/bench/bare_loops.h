// The floors of the cloud benchmark: the same small call as NQLComm's account check, made once on
// bare asynchronous WinHTTP and once on a bare Winsock connection, with nothing of NQLComm between.
// Each checks that every answer is the HTTP 200 and the body of the first one.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <string>

namespace nqlcomm::bench {

// One POST of a JSON body to a plain-HTTP service on this machine.
struct Call {
    std::string host;  // "127.0.0.1"
    unsigned short port = 0;
    std::string path;  // "/api/account/exists"
    std::string body;  // the JSON object NQLComm sends
};

// The performance counter in microseconds.
double NowUs();

// Parses "http://HOST:PORT" (the form run-with-vcloud.sh gives); false for anything else.
bool ParseServer(const std::string& server, Call* call);

// WinHTTP as its documentation shows it for an asynchronous client: one session and connection
// kept alive; per call a request whose steps (receive the head, read the body) are started from the
// status callback, and one wake-up of the caller when the body is in.
class BareWinHttp {
public:
    explicit BareWinHttp(const Call& call);
    ~BareWinHttp();
    BareWinHttp(const BareWinHttp&) = delete;
    BareWinHttp& operator=(const BareWinHttp&) = delete;

    // Microseconds of one call's steps, named as in NQLComm's call trace.
    struct Steps {
        double prepare = 0;  // the request's handle made
        double network = 0;  // sent, until the answer is in
        double close = 0;    // the status read, the handle closed, the answer compared
    };
    // One round trip; false on any failure or an answer that differs from the first. Times its
    // steps into *steps when given.
    bool RoundTrip(Steps* steps = nullptr);

    struct Step;  // what the status callback fills in, per call

private:
    Call call_;
    std::wstring path_;
    HINTERNET session_ = nullptr, connection_ = nullptr;
    Step* step_ = nullptr;
    std::string first_;
};

// The physical floor: the request's bytes written to a kept-alive TCP connection and the answer
// read back to its announced length. Reconnects when the service closes the connection.
class BareWinsock {
public:
    explicit BareWinsock(const Call& call);
    ~BareWinsock();
    BareWinsock(const BareWinsock&) = delete;
    BareWinsock& operator=(const BareWinsock&) = delete;

    bool RoundTrip();

private:
    bool Connect();
    void Disconnect();

    Call call_;
    std::string request_;
    SOCKET socket_ = INVALID_SOCKET;
    bool started_ = false;
    std::string answer_, first_;
};

}  // namespace nqlcomm::bench
