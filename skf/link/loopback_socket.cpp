/*
 * Wraps a platform socket handle, stored as intptr_t, with factories that hand out owned sockets
 * closed by the destructor. Connect and Accept give peer connections, Listen a listener bound to
 * 127.0.0.1. Send and Receive frame each message with a 4-byte big-endian length and rely on
 * SendAll and ReceiveAll, which loop because send and recv may move fewer bytes than asked.
 * Shutdown, called from another thread, makes blocked calls return so their loops end.
 */
#include "link/loopback_socket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace nqx::link {
namespace {

#if defined(_WIN32)
using Native = SOCKET;
constexpr Native kInvalid = INVALID_SOCKET;
void CloseNative(Native s) {
    ::closesocket(s);
}
// Started once per process in a thread-safe static; a failed WSAStartup is remembered, and every
// later Connect or Listen returns null.
bool StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
constexpr int kShutBoth = SD_BOTH;
#else
using Native = int;
constexpr Native kInvalid = -1;
void CloseNative(Native s) {
    ::close(s);
}
bool StartSockets() {
    return true;
}
constexpr int kShutBoth = SHUT_RDWR;
#endif

Native AsNative(intptr_t s) {
    return Native(s);
}

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

LoopbackSocket::~LoopbackSocket() {
    if (AsNative(socket_) != kInvalid) CloseNative(AsNative(socket_));
}

std::unique_ptr<LoopbackSocket> LoopbackSocket::Connect(uint16_t port) {
    if (!StartSockets()) return nullptr;
    Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kInvalid) return nullptr;
    // The owner exists before connect, so returning null on a failed connect closes the handle
    // through the destructor.
    std::unique_ptr<LoopbackSocket> owner(new LoopbackSocket(intptr_t(s)));
    const sockaddr_in a = LoopbackAddress(port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return nullptr;
    // Turns off Nagle's algorithm so each small request or answer goes out at once; a failure here
    // is ignored.
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return owner;
}

std::unique_ptr<LoopbackSocket> LoopbackSocket::Listen(uint16_t port) {
    if (!StartSockets()) return nullptr;
    Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kInvalid) return nullptr;
    std::unique_ptr<LoopbackSocket> owner(new LoopbackSocket(intptr_t(s)));
#if !defined(_WIN32)
    // Lets a restarted listener rebind a port still in TIME_WAIT.
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    const sockaddr_in a = LoopbackAddress(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0)
        return nullptr;
    return owner;
}

std::unique_ptr<LoopbackSocket> LoopbackSocket::Accept() {
    Native s = ::accept(AsNative(socket_), nullptr, nullptr);
    if (s == kInvalid) return nullptr;
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return std::unique_ptr<LoopbackSocket>(new LoopbackSocket(intptr_t(s)));
}

// getsockname reports the port actually bound, so Listen(0) can tell the caller the one assigned;
// 0 on failure.
uint16_t LoopbackSocket::port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(AsNative(socket_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

bool LoopbackSocket::SendAll(const uint8_t* p, size_t n) {
    while (n) {
        const auto sent = ::send(AsNative(socket_), reinterpret_cast<const char*>(p), int(n), 0);
        if (sent <= 0) return false;
        p += sent;
        n -= size_t(sent);
    }
    return true;
}

bool LoopbackSocket::ReceiveAll(uint8_t* p, size_t n) {
    while (n) {
        const auto got = ::recv(AsNative(socket_), reinterpret_cast<char*>(p), int(n), 0);
        // A return of 0 means the peer closed; it fails the same way as an error.
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool LoopbackSocket::Send(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> message(4 + bytes.size());
    const uint32_t n = uint32_t(bytes.size());
    message[0] = uint8_t(n >> 24);
    message[1] = uint8_t(n >> 16);
    message[2] = uint8_t(n >> 8);
    message[3] = uint8_t(n);
    std::copy(bytes.begin(), bytes.end(), message.begin() + 4);
    return SendAll(message.data(), message.size());
}

bool LoopbackSocket::Receive(std::vector<uint8_t>* bytes, uint32_t maxSize) {
    uint8_t head[4];
    if (!ReceiveAll(head, 4)) return false;
    // Big-endian: for example, 00 00 01 00 gives 256. The limit is checked before resize, so no
    // buffer is allocated for an oversized length.
    const uint32_t n = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    if (n > maxSize) return false;
    bytes->resize(n);
    // A zero-length message is valid and needs no further read.
    return n == 0 || ReceiveAll(bytes->data(), n);
}

void LoopbackSocket::Shutdown() {
    ::shutdown(AsNative(socket_), kShutBoth);
}

}  // namespace nqx::link
