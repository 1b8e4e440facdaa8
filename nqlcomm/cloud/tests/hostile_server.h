// A one-answer-at-a-time HTTP server on 127.0.0.1 for the tests: it reads a request and sends
// back the raw bytes it was given (or that a responder makes of the request), to play a broken or
// hostile cloud service.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nqlcomm::test {

class HostileServer {
public:
    HostileServer() {
        WSADATA wsa;
        ::WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HostileServer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ended_.notify_all();
        ::closesocket(listener_);
        thread_.join();
        ::WSACleanup();
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The bytes every following request gets back, the connection closed after them.
    void Answer(std::string raw) {
        std::lock_guard lock(mutex_);
        raw_ = std::move(raw);
        stall_ = false;
    }
    // The bytes every following request gets back, the connection then held open and silent
    // until the server ends.
    void Stall(std::string raw) {
        std::lock_guard lock(mutex_);
        raw_ = std::move(raw);
        stall_ = true;
    }
    // Every following request gets back what responder makes of it (the whole request as read),
    // the connection closed after it.
    void Respond(std::function<std::string(const std::string& request)> responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
        stall_ = false;
    }
    // Requests whose first line holds path get nothing back: their connection is held open and
    // silent until the server ends. The others get what Answer or Stall gave.
    void StallOn(std::string path) {
        std::lock_guard lock(mutex_);
        stallPath_ = std::move(path);
    }
    // Waits until count requests in all were read whole and are held (Stall, StallOn); false when
    // they did not come in time.
    bool WaitForStalled(size_t count, DWORD timeoutMs) {
        std::unique_lock lock(mutex_);
        return read_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return stalled_ >= count; });
    }
    static std::string Http(const std::string& body, const std::string& extraHeaders = "") {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    void Serve() {
        while (!stop_) {
            SOCKET s = ::accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            // A client that went quiet mid-request does not keep the server (and its end) waiting.
            const DWORD quiet = 5000;
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&quiet), sizeof quiet);
            std::string request;
            request.reserve(64 * 1024);  // grown, it would leave copies behind (see below)
            char buffer[4096];
            // Headers, then the body by its length.
            for (;;) {
                const int n = ::recv(s, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
                const size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                const size_t at = request.find("Content-Length:");
                const size_t length =
                    at == std::string::npos ? 0 : std::strtoul(request.c_str() + at + 15, nullptr, 10);
                if (request.size() >= end + 4 + length) break;
            }
            const std::string line = request.substr(0, request.find("\r\n"));
            std::function<std::string(const std::string&)> responder;
            {
                std::lock_guard lock(mutex_);
                responder = responder_;
            }
            const std::string made = responder ? responder(request) : std::string();
            // The request's body may carry a test's secrets: the scans of the process look for them.
            ::SecureZeroMemory(request.data(), request.size());
            ::SecureZeroMemory(buffer, sizeof buffer);
            std::string raw;
            bool stall = false;
            {
                std::lock_guard lock(mutex_);
                const bool stalledPath = !stallPath_.empty() && line.find(stallPath_) != std::string::npos;
                raw = stalledPath ? std::string() : responder ? made : raw_;
                stall = stalledPath || stall_;
                if (stall) ++stalled_;
            }
            read_.notify_all();
            ::send(s, raw.data(), int(raw.size()), 0);
            if (stall) {
                std::unique_lock lock(mutex_);
                ended_.wait(lock, [this] { return stop_.load(); });
            }
            ::shutdown(s, SD_BOTH);
            ::closesocket(s);
        }
    }

    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string raw_;
    std::function<std::string(const std::string&)> responder_;
    bool stall_ = false;
    std::string stallPath_;
    size_t stalled_ = 0;
    std::condition_variable ended_, read_;
    std::thread thread_;
};

}  // namespace nqlcomm::test
