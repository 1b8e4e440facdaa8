#include "deadline_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nqx::vcloud {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest head the reader gathers; the library refuses far shorter lines anyway.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// The reader's longest sleep when no connection's time runs out sooner.
constexpr milliseconds kMaxWait{1000};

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

milliseconds Duration(time_t sec, time_t usec) {
    return milliseconds(int64_t(sec) * 1000 + int64_t(usec) / 1000);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// What the reader needs of a request's head to know where the request ends.
struct HeadFacts {
    std::string_view method;
    std::string_view target;
    std::optional<uint64_t> length;
    bool badLength = false;  // not a number, or two that differ
    bool encoded = false;    // a transfer coding: its end is not known from the head
    bool expectContinue = false;
};

// head: the request line and the header lines, without the blank line.
HeadFacts ReadHead(std::string_view head) {
    HeadFacts facts;
    size_t lineEnd = head.find("\r\n");
    const std::string_view first = head.substr(0, lineEnd);
    facts.method = first.substr(0, first.find(' '));
    const size_t targetStart = std::min(first.size(), facts.method.size() + 1);
    facts.target = first.substr(targetStart, first.find(' ', targetStart) - targetStart);
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon), value = Trim(line.substr(colon + 1));
        if (EqualsNoCase(name, "Content-Length")) {
            uint64_t n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (error != std::errc() || end != value.data() + value.size() ||
                (facts.length && *facts.length != n))
                facts.badLength = true;
            else
                facts.length = n;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            facts.encoded = true;
        } else if (EqualsNoCase(name, "Expect") && EqualsNoCase(value, "100-continue")) {
            facts.expectContinue = true;
        }
    }
    return facts;
}

}  // namespace

bool IsHeadBeforeBody(std::string_view text, bool requestIsHead) {
    if (requestIsHead || !text.starts_with("HTTP/1.") || !text.ends_with("\r\n\r\n")) return false;
    constexpr std::string_view kLength = "\r\nContent-Length: ";
    const size_t at = text.find(kLength);
    if (at == std::string_view::npos) return false;
    const size_t digit = at + kLength.size();
    return digit < text.size() && text[digit] >= '1' && text[digit] <= '9';
}

// A piece of a bulk answer not yet written: a part of shared bytes, or bytes of its own (the head,
// a small body).
struct UnsentPiece {
    SharedBytes shared;
    std::string own;
    size_t offset = 0, size = 0;
    const char* data() const {
        return (shared ? reinterpret_cast<const char*>(shared->data()) : own.data()) + offset;
    }
};

// One connection: its socket, what has been read of it, and the state of its current request. It
// belongs to the reader while it waits, or while a bulk answer is written, and to one worker while
// its request is answered.
struct DeadlineServer::Connection {
    Connection(int s, size_t left) : sock(s), requestsLeft(left) {}
    ~Connection() {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Waiting for the next request's first byte until keepAlive from now.
    void Idle(milliseconds keepAlive) {
        started = continued = head = closeAfter = bulk = false;
        length = 0;
        until = Clock::now() + keepAlive;
    }

    int sock;
    std::string buffer;  // read and not yet answered; may hold the start of the next request
    size_t requestsLeft;
    Clock::time_point until;  // the keep-alive end, or once a request began its deadline
    bool started = false;     // the current request's first byte came
    bool continued = false;   // "100 Continue" was sent for it
    bool head = false;        // its method is HEAD
    bool closeAfter = false;  // the library refuses it without reading all of it: nothing after it counts
    bool bulk = false;        // its target is a bulk path: answered by the bulk workers
    size_t length = 0;        // its head and body, once its head is whole
    // A bulk answer the reader writes as the socket takes it, until `until`; then the connection
    // ends, or waits for its next request.
    std::deque<UnsentPiece> unsent;
    bool closeWhenSent = false;
};

namespace {

// The request a worker answers: read from what the reader gathered (exactly the request, never the
// next one), written to the socket within the write timeout for each write and the answer's
// deadline for all of them.
// A bulk answer is kept rather than written (`keep`): the reader writes it.
class RequestStream final : public httplib::Stream {
public:
    RequestStream(const std::string& request, size_t length, int sock, bool head, milliseconds writeTimeout,
                  milliseconds answerDeadline, bool keep)
        : request_(request),
          length_(std::min(length, request.size())),
          sock_(sock),
          head_(head),
          keep_(keep),
          writeTimeout_(writeTimeout),
          answerDeadline_(answerDeadline) {}

    bool is_readable() const override { return read_ < length_; }
    bool is_writable() const override {
        if (keep_) return true;
        const auto now = Clock::now();
        if (!firstWrite_) firstWrite_ = now;
        const auto left = std::chrono::ceil<milliseconds>(*firstWrite_ + answerDeadline_ - now);
        if (left.count() <= 0) return false;
        return PollOne(sock_, POLLOUT, std::min(writeTimeout_, left)) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, length_ - read_);
        std::memcpy(ptr, request_.data() + read_, n);
        read_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (keep_) {
            Keep(ptr, size);
            return ssize_t(size);
        }
        if (!is_writable()) {
            failed_ = true;
            return -1;
        }
        // A head that announces a body waits for it, so that both leave in one segment. What the
        // socket takes now goes; the rest waits for the next poll, never in a blocking send that
        // would outlast the answer's deadline.
        const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (IsHeadBeforeBody({ptr, size}, head_) ? MSG_MORE : 0);
        ssize_t n;
        do n = ::send(sock_, ptr, size, flags);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n < 0) failed_ = true;
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(::getpeername, sock_, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(::getsockname, sock_, ip, port);
    }
    socket_t socket() const override { return sock_; }

    bool failed() const { return failed_; }
    void Share(SharedBytes bytes) { shared_ = std::move(bytes); }
    std::deque<UnsentPiece> TakeKept() { return std::move(kept_); }

private:
    // Writes from inside the shared bytes are kept by reference; the rest is copied, small writes
    // together.
    void Keep(const char* ptr, size_t size) {
        if (size == 0) return;
        if (shared_) {
            const auto* base = reinterpret_cast<const char*>(shared_->data());
            if (std::less_equal<>()(base, ptr) && std::less_equal<>()(ptr + size, base + shared_->size())) {
                kept_.push_back({shared_, {}, size_t(ptr - base), size});
                return;
            }
        }
        if (kept_.empty() || kept_.back().shared) kept_.emplace_back();
        kept_.back().own.append(ptr, size);
        kept_.back().size += size;
    }

    const std::string& request_;
    size_t length_, read_ = 0;
    int sock_;
    bool head_, keep_;
    SharedBytes shared_;
    std::deque<UnsentPiece> kept_;
    milliseconds writeTimeout_, answerDeadline_;
    mutable std::optional<Clock::time_point> firstWrite_;
    bool failed_ = false;
};

// The stream a worker of this thread answers a bulk request through, while it does.
thread_local RequestStream* answeringBulk = nullptr;

}  // namespace

void ShareWithAnswer(SharedBytes bytes) {
    if (answeringBulk) answeringBulk->Share(std::move(bytes));
}

// The reader thread and the workers of one listen. The library takes it for its task queue: the
// accepting loop "enqueues" each connection, which runs at once and only hands the socket over.
class DeadlineServer::Reader final : public httplib::TaskQueue {
public:
    Reader(DeadlineServer& server, size_t workers, size_t bulkWorkers)
        : server_(server), pool_(workers), bulkPool_(bulkWorkers) {
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { Run(); });
    }
    ~Reader() override {
        Stop();
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {
        server_.reader_ = nullptr;  // the accepting loop has ended
        Stop();
    }

    // A connection to wait on: a new one, or one whose answer is out. Closed when the reader stops.
    void Hand(std::unique_ptr<Connection> connection) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            incoming_.push_back(std::move(connection));
        }
        Wake();
    }

private:
    enum class Progress { kWaiting, kWhole, kRefused };

    void Wake() {
        const char byte = 1;
        if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);
    }

    // The workers finish what they were given; what they hand back then is closed.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = stopping_ = true;
        }
        Wake();
        if (thread_.joinable()) thread_.join();
        pool_.shutdown();
        bulkPool_.shutdown();
        std::lock_guard lock(mutex_);
        incoming_.clear();
    }

    void Run() {
        std::vector<std::unique_ptr<Connection>> open;
        std::vector<pollfd> fds;
        for (;;) {
            auto now = Clock::now();
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                for (auto& connection : incoming_) {
                    if (open.size() >= kMaxConnections) continue;  // dropped, so closed
                    // A connection given back may hold its next request whole already, or an
                    // answer the socket may take at once.
                    const bool writing = !connection->unsent.empty();
                    if (Advance(connection, false, writing, now)) open.push_back(std::move(connection));
                }
                incoming_.clear();
            }
            fds.assign(1, pollfd{wake_[0], POLLIN, 0});
            milliseconds wait = kMaxWait;
            for (const auto& connection : open) {
                fds.push_back(
                    pollfd{connection->sock, short(connection->unsent.empty() ? POLLIN : POLLOUT), 0});
                wait = std::min(wait, std::chrono::ceil<milliseconds>(connection->until - now));
            }
            int n;
            do n = ::poll(fds.data(), fds.size(), int(std::max<milliseconds::rep>(wait.count(), 0)));
            while (n < 0 && errno == EINTR);
            if (fds[0].revents & POLLIN) {
                char drain[64];
                while (::read(wake_[0], drain, sizeof drain) > 0) {
                }
            }
            now = Clock::now();
            for (size_t i = open.size(); i-- > 0;) {
                const short events = fds[i + 1].revents;
                const bool readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
                const bool writable = (events & (POLLOUT | POLLHUP | POLLERR)) != 0;
                if (Advance(open[i], readable, writable, now)) continue;
                open[i] = std::move(open.back());
                open.pop_back();
            }
        }
    }

    // Writes what the socket takes of an answer, reads what came and acts on it; false when the
    // connection left the reader (to a worker with a whole request, or closed: refused, gone, done,
    // or out of time).
    bool Advance(std::unique_ptr<Connection>& connection, bool readable, bool writable,
                 Clock::time_point now) {
        Connection& c = *connection;
        if (!c.unsent.empty()) {
            if ((writable && !WriteSome(c)) || (!c.unsent.empty() && now >= c.until) ||
                (c.unsent.empty() && c.closeWhenSent)) {
                connection.reset();
                return false;
            }
            if (!c.unsent.empty()) return true;
            c.Idle(std::chrono::seconds(server_.keep_alive_timeout_sec_));
            readable = false;  // asked again once the answer is out
        }
        if (readable && !ReadSome(*connection)) {
            connection.reset();
            return false;
        }
        switch (Check(*connection, now)) {
            case Progress::kWhole: {
                Connection* raw = connection.release();
                (raw->bulk ? bulkPool_ : pool_).enqueue([this, raw] {
                    server_.Serve(*this, std::unique_ptr<Connection>(raw));
                });
                return false;
            }
            case Progress::kRefused:
                connection.reset();
                return false;
            case Progress::kWaiting:
                break;
        }
        if (now < connection->until) return true;
        connection.reset();
        return false;
    }

    // Sends what the socket takes now; false when the peer has gone.
    static bool WriteSome(Connection& c) {
        while (!c.unsent.empty()) {
            UnsentPiece& piece = c.unsent.front();
            const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (c.unsent.size() > 1 ? MSG_MORE : 0);
            ssize_t n;
            do n = ::send(c.sock, piece.data(), piece.size, flags);
            while (n < 0 && errno == EINTR);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            piece.offset += size_t(n);
            piece.size -= size_t(n);
            if (piece.size > 0) return true;
            c.unsent.pop_front();
        }
        return true;
    }

    // False when the peer has gone.
    static bool ReadSome(Connection& connection) {
        char chunk[16 * 1024];
        ssize_t n;
        do n = ::recv(connection.sock, chunk, sizeof chunk, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        connection.buffer.append(chunk, size_t(n));
        return true;
    }

    Progress Check(Connection& c, Clock::time_point now) {
        if (c.buffer.empty()) return Progress::kWaiting;
        if (!c.started) {
            c.started = true;
            c.until = now + server_.limits_.requestDeadline;
        }
        if (c.length == 0) {
            const size_t end = c.buffer.find("\r\n\r\n");
            if (end == std::string::npos)
                return c.buffer.size() > kMaxHeadBytes ? Progress::kRefused : Progress::kWaiting;
            const HeadFacts head = ReadHead(std::string_view(c.buffer).substr(0, end));
            if (head.encoded) return Progress::kRefused;
            c.head = head.method == "HEAD";
            const std::string& bulk = server_.limits_.bulkPathPrefix;
            c.bulk = !bulk.empty() && head.target.starts_with(bulk);
            c.length = end + 4;
            // The library answers these from the head alone and reads no body.
            if (head.badLength || (head.length && *head.length > server_.payload_max_length_)) {
                c.closeAfter = true;
                return Progress::kWhole;
            }
            c.length += size_t(head.length.value_or(0));
            if (head.expectContinue && c.buffer.size() < c.length && !c.continued) {
                static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                c.continued = true;
                (void)!::send(c.sock, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        return c.buffer.size() >= c.length ? Progress::kWhole : Progress::kWaiting;
    }

    DeadlineServer& server_;
    httplib::ThreadPool pool_, bulkPool_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> incoming_;
    bool stopping_ = false, stopped_ = false;
};

DeadlineServer::DeadlineServer(DeadlineLimits limits) : limits_(std::move(limits)) {
    new_task_queue = [this] {
        auto* reader = new Reader(*this, limits_.workers, limits_.bulkWorkers);
        reader_ = reader;
        return reader;
    };
}

DeadlineServer::~DeadlineServer() = default;

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    auto connection = std::make_unique<Connection>(sock, keep_alive_max_count_);
    connection->Idle(std::chrono::seconds(keep_alive_timeout_sec_));
    if (reader_) reader_->Hand(std::move(connection));
    return true;
}

void DeadlineServer::Serve(Reader& reader, std::unique_ptr<Connection> connection) {
    Connection& c = *connection;
    RequestStream stream(c.buffer, c.length, c.sock, c.head,
                         Duration(write_timeout_sec_, write_timeout_usec_), limits_.answerDeadline, c.bulk);
    const bool last = c.requestsLeft <= 1 || c.closeAfter;
    bool closed = false;
    if (c.bulk) answeringBulk = &stream;
    const bool served = process_request(stream, last, closed, nullptr);
    answeringBulk = nullptr;
    const bool ends = !served || closed || last || stream.failed();
    c.unsent = stream.TakeKept();
    if (!c.unsent.empty()) {
        // The reader writes it, by the answer's deadline; the worker is free now.
        c.closeWhenSent = ends;
        c.until = Clock::now() + limits_.answerDeadline;
    } else if (ends) {
        return;
    }
    if (!ends) {
        c.buffer.erase(0, c.length);
        --c.requestsLeft;
        if (c.unsent.empty()) c.Idle(std::chrono::seconds(keep_alive_timeout_sec_));
    }
    reader.Hand(std::move(connection));
}

}  // namespace nqx::vcloud
