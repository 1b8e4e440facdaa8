#include "deadline_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace nqx::vcloud {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a connection waiting for its next request looks whether the server is stopping.
constexpr milliseconds kIdleSlice{100};

int PollOne(int sock, short events, milliseconds wait) {
    pollfd p{sock, events, 0};
    const int ms = int(std::clamp<milliseconds::rep>(wait.count(), 0, 60'000));
    int n;
    do n = ::poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    if (p.revents & POLLNVAL) return -1;
    return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

void AddressOf(int (*name)(int, sockaddr*, socklen_t*), int sock, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = -1;
    if (name(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) ip = text;
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) ip = text;
        port = ntohs(v6.sin6_port);
    }
}

// One connection's reads and writes. Reads are buffered (the library reads the head a byte at a
// time) and, once a request has begun, end at its deadline; the buffer carries a request that
// arrived with the previous one over to it.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int sock, milliseconds readTimeout, milliseconds writeTimeout)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    // Waits up to idle for the next request's first byte while the server runs; that request then
    // has until deadline from now to arrive whole.
    bool NextRequest(milliseconds idle, milliseconds deadline, const std::atomic<socket_t>& listening) {
        // A request that could not be read whole (its deadline passed, a read timed out or failed)
        // may have left part of itself unread: nothing after it on this connection can be told
        // apart from its rest. The library answers it 400 and asks for the next; there is none.
        if (broken_) return false;
        const auto idleEnd = Clock::now() + idle;
        bool ready = begin_ < end_;
        while (!ready && listening != INVALID_SOCKET) {
            const auto left = std::chrono::duration_cast<milliseconds>(idleEnd - Clock::now());
            if (left.count() <= 0) return false;
            const int n = PollOne(sock_, POLLIN, std::min(left, kIdleSlice));
            if (n < 0) return false;
            ready = n > 0;
        }
        deadline_ = Clock::now() + deadline;
        return ready;
    }

    bool is_readable() const override { return begin_ < end_ || WaitReadable(); }

    bool is_writable() const override { return PollOne(sock_, POLLOUT, writeTimeout_) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!WaitReadable()) return -1;
            ssize_t n;
            do n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) {
                broken_ = true;
                return n;
            }
            begin_ = 0, end_ = size_t(n);
        }
        const size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, n);
        begin_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(::getpeername, sock_, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(::getsockname, sock_, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // Readable within the read timeout and before the request's deadline.
    // A read that fails ends the connection (see NextRequest).
    bool WaitReadable() const {
        const auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
        if (left.count() > 0 && PollOne(sock_, POLLIN, std::min(left, readTimeout_)) > 0) return true;
        broken_ = true;
        return false;
    }

    int sock_;
    milliseconds readTimeout_, writeTimeout_;
    Clock::time_point deadline_ = Clock::now();
    std::array<char, 4096> buffer_{};
    size_t begin_ = 0, end_ = 0;
    mutable bool broken_ = false;
};

milliseconds Duration(time_t sec, time_t usec) {
    return milliseconds(int64_t(sec) * 1000 + int64_t(usec) / 1000);
}

}  // namespace

DeadlineServer::DeadlineServer(milliseconds requestDeadline, size_t workers)
    : requestDeadline_(requestDeadline) {
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(sock, Duration(read_timeout_sec_, read_timeout_usec_),
                          Duration(write_timeout_sec_, write_timeout_usec_));
    bool served = false;
    for (size_t left = keep_alive_max_count_;
         left > 0 &&
         stream.NextRequest(std::chrono::seconds(keep_alive_timeout_sec_), requestDeadline_, svr_sock_);
         --left) {
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace nqx::vcloud
