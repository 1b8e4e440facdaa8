// The service acknowledges every request at once.
//
// Some HTTP clients (WinHTTP under Wine) write a request's header and its body in two sends. On a
// connection that is kept alive the body then waits under the client's Nagle rule for the ACK of
// the header, which Linux delays by up to 40 ms on a socket it judges interactive: a round trip of
// 40 ms whatever the work. cpp-httplib is a shared library here and reads with recv(); this
// definition, which the dynamic linker binds the library's calls to before libc's, sends any
// pending ACK (TCP_QUICKACK) before each read, so the body follows its header without a wait.
// On a descriptor that is not a TCP socket the option fails and the read goes on unchanged.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    return ::recvfrom(fd, buffer, length, flags, nullptr, nullptr);
}
