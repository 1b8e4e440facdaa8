// The service's socket calls, tuned for clients that pay for every read and write.
//
// Reads: some HTTP clients (WinHTTP under Wine) write a request's header and its body in two
// sends. On a connection that is kept alive the body then waits under the client's Nagle rule for
// the ACK of the header, which Linux delays by up to 40 ms on a socket it judges interactive: a
// round trip of 40 ms whatever the work. Each read first sends any pending ACK (TCP_QUICKACK).
//
// Writes: cpp-httplib sends an answer's head and its body in two writes; with TCP_NODELAY they
// leave as two segments and a client that reads as soon as the head arrives pays a second read
// (under Wine several system calls). A head that announces a body is held (MSG_MORE) until that
// body's write, which follows at once, so both leave in one segment.
//
// cpp-httplib is a shared library here and calls recv() and send(); these definitions, which the
// dynamic linker binds the library's calls to before libc's, add the above. On a descriptor that
// is not a TCP socket the options fail and the call goes on unchanged.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace {

// Whether this is an answer's whole head announcing a body that the next write carries. A head
// for a request of method HEAD announces a length but has no body: that thread's last request
// says so (cpp-httplib serves a connection on one thread). A head misjudged (requests pipelined
// into one read) is only late: the kernel sends held data within 200 ms.
thread_local bool lastRequestWasHead = false;

bool HeadBeforeBody(const void* buffer, size_t length) {
    const std::string_view text(static_cast<const char*>(buffer), length);
    if (lastRequestWasHead || !text.starts_with("HTTP/1.") || !text.ends_with("\r\n\r\n")) return false;
    constexpr std::string_view kLength = "\r\nContent-Length: ";
    const size_t at = text.find(kLength);
    if (at == std::string_view::npos) return false;
    const char* digits = text.data() + at + kLength.size();
    return *digits >= '1' && *digits <= '9';
}

}  // namespace

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    const ssize_t got = ::recvfrom(fd, buffer, length, flags, nullptr, nullptr);
    if (got >= 5) lastRequestWasHead = std::memcmp(buffer, "HEAD ", 5) == 0;
    return got;
}

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
    if (HeadBeforeBody(buffer, length)) flags |= MSG_MORE;
    return ::sendto(fd, buffer, length, flags, nullptr, 0);
}
