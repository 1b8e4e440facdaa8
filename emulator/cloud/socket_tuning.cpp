// The service's socket calls, tuned for clients that pay for every read and write.
//
// Reads: some HTTP clients (WinHTTP under Wine) write a request's header and its body in two
// sends. On a connection that is kept alive the body then waits under the client's Nagle rule for
// the ACK of the header, which Linux delays by up to 40 ms on a socket it judges interactive: a
// round trip of 40 ms whatever the work. Each read first sends any pending ACK (TCP_QUICKACK).
//
// Writes: the server's own stream holds an answer's head until its body (deadline_server.cpp).
//
// This definition, which the dynamic linker binds every recv() of the program (the server's reader
// and cpp-httplib alike) to before libc's, adds the above. On a descriptor that is not a TCP socket
// the option fails and the call goes on unchanged.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    return ::recvfrom(fd, buffer, length, flags, nullptr, nullptr);
}
