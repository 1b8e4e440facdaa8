// A one-answer-at-a-time HTTP server on 127.0.0.1 for the tests: it reads a request and sends
// back the raw bytes it was given, to play a broken or hostile cloud service.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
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
    static std::string Http(const std::string& body, const std::string& extraHeaders = "") {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    }

private:
    void Serve() {
        while (!stop_) {
            SOCKET s = ::accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            std::string request;
            char buffer[4096];
            // Headers, then the body by its length.
            for (;;) {
                const int n = ::recv(s, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
                const size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                const size_t at = request.find("Content-Length:");
                const size_t length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 15));
                if (request.size() >= end + 4 + length) break;
            }
            std::string raw;
            bool stall = false;
            {
                std::lock_guard lock(mutex_);
                raw = raw_;
                stall = stall_;
            }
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
    bool stall_ = false;
    std::condition_variable ended_;
    std::thread thread_;
};

}  // namespace nqlcomm::test
