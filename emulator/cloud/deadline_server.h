// cpp-httplib's server with the reading of requests taken off its workers. One reader thread waits on
// every open connection at once and gathers each request's head and body; only a request that has
// arrived whole is handed to a worker of the fixed pool, which answers it and gives the connection
// back to the reader for the next one. A connection that sends nothing, or trickles its request,
// so costs no worker at all: silent ones are closed when the keep-alive time has passed, trickling
// ones at the request's deadline (counted from its first byte), and any number of them leaves the
// workers to the calls that have arrived.
//
// Writing an answer has a deadline too, for the whole answer (counted from its first write): a
// reader that stops reading holds its worker no longer than that. Requests for bulk paths (the
// downloads) go to a pool of their own, whose workers only make the answer: the reader thread writes
// it as the socket takes it, so that a download nobody reads holds no worker and any number of them
// never keeps another download, or the ordinary calls, waiting behind them.
#pragma once

// Every socket the server opens sends small answers at once (no Nagle wait for the peer's ACK).
#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nqx::vcloud {

// Whether this write is an answer's whole head announcing a body that the next write carries (an
// answer to a request of method HEAD announces a length but has no body): the server holds it
// (MSG_MORE) so that head and body leave in one segment.
bool IsHeadBeforeBody(std::string_view write, bool requestIsHead);

// Bytes a bulk answer's body is written from, shared with the one who made them.
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Called by a handler of a bulk path while it answers: what its answer writes from inside `bytes`
// waits for the socket by reference to them, not as a copy. Elsewhere it does nothing.
void ShareWithAnswer(SharedBytes bytes);

struct DeadlineLimits {
    std::chrono::milliseconds requestDeadline{10'000};  // a request's head and body, from its first byte
    std::chrono::milliseconds answerDeadline{30'000};   // an answer's writing, from its first write
    size_t workers = 64;
    size_t bulkWorkers = 16;
    std::string bulkPathPrefix;  // requests whose target begins so; empty: none
};

class DeadlineServer : public httplib::Server {
public:
    explicit DeadlineServer(DeadlineLimits limits);
    ~DeadlineServer() override;

    // Connections held open at most (waiting or being answered); one more is closed at once.
    static constexpr size_t kMaxConnections = 900;

private:
    class Reader;
    struct Connection;

    // Called on the accepting thread: hands the connection to the reader and returns at once.
    bool process_and_close_socket(socket_t sock) override;
    // On a worker: answers the request that arrived whole, then gives the connection back to the
    // reader unless it ends.
    void Serve(Reader& reader, std::unique_ptr<Connection> connection);

    DeadlineLimits limits_;
    Reader* reader_ = nullptr;  // the current listen's, set and used on the accepting thread
};

}  // namespace nqx::vcloud
