// nqx-vcloud's HTTP side through a real client: downloads with ranges stay inside the file, and
// connections that never finish a request leave the calls that do to be answered.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud_service.h"
#include "http_front.h"
#include "temp_folder.h"

namespace nqx::vcloud {
namespace {

constexpr size_t kInstallerBytes = 4096;
constexpr char kInstaller[] = "/files/NQLClientSetup-1.6.1.0.exe";

class HttpFrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceOptions o;
        o.statePath = path_.string();
        o.seed = 3;
        o.installerBytes = kInstallerBytes;
        service_ = std::make_unique<CloudService>(o);
        front_ = std::make_unique<HttpFront>(*service_);
        ASSERT_TRUE(front_->Start(0));
        file_ = *service_->File(std::string(kInstaller).substr(7));
    }
    void TearDown() override {
        front_.reset();
        service_.reset();
    }
    // For a service of the test's own in place of the fixture's: an installer of 8 MB.
    ServiceOptions WithLargeInstaller(const char* database) {
        front_.reset();
        service_.reset();
        ServiceOptions o;
        o.statePath = (folder_ / database).string();
        o.seed = 3;
        o.installerBytes = 8 * 1024 * 1024;
        return o;
    }

    nqx::test::TempFolder folder_;  // the database with its -wal and -shm files
    std::filesystem::path path_ = folder_ / "vcloud_http.db";
    std::unique_ptr<CloudService> service_;
    std::unique_ptr<HttpFront> front_;
    std::vector<uint8_t> file_;
};

// Connections that never finish a request: one in ten sends nothing, the others a head line now
// and then; one the service closes is opened again at once, as a program attacking it would.
class Crowd {
public:
    Crowd(uint16_t port, size_t count) : port_(port), slots_(count) {
        for (size_t i = 0; i < count; ++i) slots_[i].drips = i % 10 != 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
        for (const Slot& slot : slots_)
            if (slot.fd >= 0) ::close(slot.fd);
    }
    size_t open() const { return open_; }
    size_t reopened() const { return reopened_; }

private:
    struct Slot {
        int fd = -1;
        bool drips = false;
    };

    int Connect() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }
    static void Send(int fd, std::string_view text) {
        (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    static bool Closed(int fd) {
        char bytes[512];
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    void Run() {
        for (unsigned step = 0; !stop_; ++step) {
            size_t open = 0;
            for (Slot& slot : slots_) {
                if (slot.fd >= 0 && Closed(slot.fd)) {
                    ::close(slot.fd);
                    slot.fd = -1;
                    ++reopened_;
                }
                if (slot.fd < 0) {
                    slot.fd = Connect();
                    if (slot.fd >= 0 && slot.drips) Send(slot.fd, "POST /api/account/exists HTTP/1.1\r\n");
                } else if (slot.drips && step % 4 == 0) {
                    Send(slot.fd, "X-Slow: 1\r\n");
                }
                if (slot.fd >= 0) ++open;
            }
            open_ = open;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    uint16_t port_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> open_{0}, reopened_{0};
    std::thread thread_;
};

// Far more connections than workers that never finish a request (each would hold a worker for the
// keep-alive time or the request's deadline) leave the workers to the calls that do: each call is
// answered well within a bound that the held workers would take many times over.
TEST_F(HttpFrontTest, ConnectionsThatNeverFinishARequestHoldNoWorker) {
    CloudService& service = *service_;
    front_.reset();
    FrontLimits limits;
    limits.requestDeadline = std::chrono::seconds(30);
    HttpFront front(service, limits);
    ASSERT_TRUE(front.Start(0));
    constexpr size_t kSlow = 150;
    static_assert(kSlow > FrontLimits{}.workers);
    Crowd crowd(front.port(), kSlow);
    for (int i = 0; i < 600 && crowd.open() < kSlow; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(crowd.open(), kSlow);

    // Calls over more than the keep-alive time, so that silent connections are closed and opened
    // again meanwhile. The bound is a failure deadline, not a measure of speed.
    constexpr time_t kBoundSeconds = 10;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    int calls = 0;
    do {
        httplib::Client client("127.0.0.1", front.port());
        client.set_connection_timeout(kBoundSeconds);
        client.set_read_timeout(kBoundSeconds);
        client.set_write_timeout(kBoundSeconds);
        const auto answer =
            client.Post("/api/account/exists", R"({"account":"13000000000"})", "application/json");
        ASSERT_TRUE(answer) << "call " << calls << ": " << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(nlohmann::json::parse(answer->body)["code"], nqx::cloud::code::kNoAccount);
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } while (std::chrono::steady_clock::now() < until);
    // Only the silent ones were closed, each at the end of its keep-alive time (once or twice in the
    // time the calls took); the others are held to their deadline, none dropped for want of a worker.
    const size_t silent = (kSlow + 9) / 10;
    EXPECT_GT(crowd.reopened(), 0u);
    EXPECT_LE(crowd.reopened(), 2 * silent);
    EXPECT_EQ(crowd.open(), kSlow);
}

constexpr size_t kUnread = 150;

// Asks for the installer kUnread times and never reads: a small receive window each, so that the
// answers cannot all go into the sockets' buffers.
void AskUnreadDownloads(uint16_t port, std::vector<int>* unread) {
    const std::string get = std::string("GET ") + kInstaller + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (size_t i = 0; i < kUnread; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        unread->push_back(fd);
        const int window = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), ssize_t(get.size()));
    }
}

// Downloads whose readers never read: ordinary calls made meanwhile are answered, and once the
// readers are gone a download is served whole.
TEST_F(HttpFrontTest, UnreadDownloadsHoldNoWorkerFromTheCalls) {
    const ServiceOptions o = WithLargeInstaller("vcloud_unread.db");
    CloudService service(o);
    FrontLimits limits;
    limits.answerDeadline = std::chrono::seconds(5);
    HttpFront front(service, limits);
    ASSERT_TRUE(front.Start(0));

    static_assert(kUnread > FrontLimits{}.workers + FrontLimits{}.downloadWorkers);
    std::vector<int> unread;
    ASSERT_NO_FATAL_FAILURE(AskUnreadDownloads(front.port(), &unread));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the downloads are being written

    // The bound is a failure deadline, not a measure of speed.
    constexpr time_t kBoundSeconds = 10;
    for (int call = 0; call < 6; ++call) {
        httplib::Client client("127.0.0.1", front.port());
        client.set_connection_timeout(kBoundSeconds);
        client.set_read_timeout(kBoundSeconds);
        const auto answer =
            client.Post("/api/account/exists", R"({"account":"13000000000"})", "application/json");
        ASSERT_TRUE(answer) << "call " << call << ": " << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int fd : unread) ::close(fd);

    httplib::Client client("127.0.0.1", front.port());
    client.set_read_timeout(60);
    const auto whole = client.Get(kInstaller);
    ASSERT_TRUE(whole) << httplib::to_string(whole.error());
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), o.installerBytes);
}

// A download that is read while kUnread others are not is answered at once: each unread one is
// begun (its head reaches its socket) without holding a worker, and the read one follows them. With
// a worker held by each unread download until its answer's deadline (30 s), the read one would wait
// for kUnread / downloadWorkers of those deadlines.
TEST_F(HttpFrontTest, AReadDownloadIsServedBesideUnreadOnes) {
    const ServiceOptions o = WithLargeInstaller("vcloud_read.db");
    CloudService service(o);
    HttpFront front(service);
    ASSERT_TRUE(front.Start(0));
    static_assert(kUnread > FrontLimits{}.downloadWorkers);

    std::vector<int> unread;
    const struct CloseAll {
        std::vector<int>& fds;
        ~CloseAll() {
            for (int fd : fds) ::close(fd);
        }
    } closeAll{unread};
    ASSERT_NO_FATAL_FAILURE(AskUnreadDownloads(front.port(), &unread));
    // Bounds far beyond a loaded machine's pace, and below one answer's deadline.
    constexpr auto kBound = std::chrono::seconds(20);
    std::vector<pollfd> waiting;
    for (int fd : unread) waiting.push_back({fd, POLLIN, 0});
    size_t begun = 0;
    for (const auto until = std::chrono::steady_clock::now() + kBound;
         begun < kUnread && std::chrono::steady_clock::now() < until;) {
        if (::poll(waiting.data(), waiting.size(), 100) <= 0) continue;
        for (pollfd& p : waiting)
            if (p.fd >= 0 && p.revents) {
                p.fd = -1;  // begun: no longer asked about
                ++begun;
            }
    }
    EXPECT_EQ(begun, kUnread) << "unread downloads waiting for a worker";

    httplib::Client client("127.0.0.1", front.port());
    client.set_read_timeout(kBound.count());
    const auto started = std::chrono::steady_clock::now();
    const auto whole = client.Get(kInstaller);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(whole) << httplib::to_string(whole.error()) << " after "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(whole->status, 200);
    const auto file = service.File(std::string(kInstaller).substr(7));
    EXPECT_EQ(whole->body, std::string(file->begin(), file->end()));
}

TEST_F(HttpFrontTest, RangesAreServedFromInsideTheFileOrRefused) {
    ASSERT_EQ(file_.size(), kInstallerBytes);
    struct Case {
        const char* range;
        int status;
        size_t from, length;  // the bytes of the file answered with 206
    } cases[] = {
        {"bytes=0-9", 206, 0, 10},
        {"bytes=4090-", 206, 4090, 6},
        {"bytes=4095-4095", 206, 4095, 1},
        {"bytes=-6", 206, 4090, 6},
        {"bytes=-99999", 206, 0, kInstallerBytes},  // a suffix longer than the file is the file
        {"bytes=4096-", 416, 0, 0},
        {"bytes=4096-4200", 416, 0, 0},
        {"bytes=5000-1000000", 416, 0, 0},
        {"bytes=4000-1000000", 416, 0, 0},
        {"bytes=100000000-100000010", 416, 0, 0},
        {"bytes=0-0,9000-9010", 416, 0, 0},
        {"bytes=-0", 416, 0, 0},
    };
    httplib::Client client("127.0.0.1", front_->port());
    for (const auto& c : cases) {
        auto res = client.Get(kInstaller, {{"Range", c.range}});
        ASSERT_TRUE(res) << c.range;
        EXPECT_EQ(res->status, c.status) << c.range;
        if (c.status != 206) {
            EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */4096") << c.range;
            continue;
        }
        EXPECT_EQ(res->body, std::string(file_.begin() + c.from, file_.begin() + c.from + c.length))
            << c.range;
    }
    auto whole = client.Get(kInstaller);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), kInstallerBytes);
}

}  // namespace
}  // namespace nqx::vcloud
