// The client side of nqx-vtoken. One TCP connection per port object, its requests serialised.
#include "link/loopback_port.h"

#include <charconv>
#include <mutex>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "link/loopback_socket.h"

namespace nqx::link {
namespace {

// Shared by a port and every device it opens, so all their messages travel over one TCP
// connection, one request and answer at a time.
class LoopbackConnection {
public:
    explicit LoopbackConnection(uint16_t port) : port_(port) {}

    // One request and its answer; reconnects once when the server went away in between.
    bool Call(std::span<const uint8_t> request, std::vector<uint8_t>* answer) {
        // The lock spans both send and receive, so two threads' answers cannot be swapped.
        std::lock_guard lock(mutex_);
        if (!socket_) socket_ = LoopbackSocket::Connect(port_);
        if (!socket_) return false;
        if (socket_->Send(request) && socket_->Receive(answer, kLoopbackMaxMessage)) return true;
        // After a failed send or receive the socket is dropped and the next Call connects anew;
        // this call still returns false.
        socket_.reset();
        return false;
    }

private:
    std::mutex mutex_;
    uint16_t port_;
    std::unique_ptr<LoopbackSocket> socket_;
};

class LoopbackDevice : public ScsiDevice {
public:
    LoopbackDevice(std::shared_ptr<LoopbackConnection> connection, uint32_t id)
        : connection_(std::move(connection)), id_(id) {}
    // Asks the server to close device id_ and ignores the answer. The shared connection_ keeps the
    // socket alive even if the port is gone.
    ~LoopbackDevice() override {
        ByteWriter w;
        w.WriteU8(uint8_t(LoopbackOp::kClose));
        w.WriteU32Be(id_);
        std::vector<uint8_t> answer;
        connection_->Call(w.written(), &answer);
    }

    // The data length is sent in both directions: for kOut it precedes the bytes, and for kIn it
    // tells the server how much room there is.
    bool PassThrough(const ScsiRequest& request, uint32_t* transferred) override {
        ByteWriter w;
        w.WriteU8(uint8_t(LoopbackOp::kPassThrough));
        w.WriteU32Be(id_);
        w.WriteU8(uint8_t(request.form));
        w.WriteU8(uint8_t(request.direction));
        w.WriteU8(uint8_t(request.cdb.size()));
        w.WriteBytes(request.cdb);
        w.WriteU32Be(uint32_t(request.data.size()));
        if (request.direction == ScsiDirection::kOut) w.WriteBytes(request.data);
        std::vector<uint8_t> answer;
        // Zeroed first, so every failure path reports 0 bytes.
        if (transferred) *transferred = 0;
        if (!connection_->Call(w.written(), &answer)) return false;
        ByteReader r(answer);
        uint8_t ok = 0;
        uint32_t n = 0;
        if (!r.ReadU8(&ok) || !ok || !r.ReadU32Be(&n)) return false;
        if (request.direction == ScsiDirection::kIn) {
            // An answer claiming more than request.data holds fails the call; for example, a
            // 2148-byte buffer and n = 3000 return false.
            if (n > request.data.size() || !r.CopyBytes(request.data.data(), n)) return false;
        }
        if (transferred) *transferred = n;
        return true;
    }

private:
    std::shared_ptr<LoopbackConnection> connection_;
    uint32_t id_;
};

class LoopbackPort : public ScsiPort {
public:
    explicit LoopbackPort(uint16_t port) : connection_(std::make_shared<LoopbackConnection>(port)) {}

    bool EnumerateCdromInterfaces(std::vector<std::string>* paths) override {
        const uint8_t op = uint8_t(LoopbackOp::kEnumerate);
        std::vector<uint8_t> answer;
        if (!connection_->Call({&op, 1}, &answer)) return false;
        ByteReader r(answer);
        uint8_t ok = 0;
        uint16_t count = 0;
        if (!r.ReadU8(&ok) || !ok || !r.ReadU16Be(&count)) return false;
        // Entries are appended to paths without clearing it; a malformed entry returns false and
        // keeps the entries already added.
        for (uint16_t i = 0; i < count; ++i) {
            ByteReader path;
            if (!r.ReadU16BePrefixed(&path)) return false;
            paths->emplace_back(path.rest().begin(), path.rest().end());
        }
        return true;
    }

    std::vector<char> ListRemovableDrives() override {
        const uint8_t op = uint8_t(LoopbackOp::kListDrives);
        std::vector<uint8_t> answer;
        std::vector<char> letters;
        if (!connection_->Call({&op, 1}, &answer)) return letters;
        ByteReader r(answer);
        uint8_t ok = 0;
        ByteReader list;
        // Any failure yields an empty list, the same as having no drives.
        if (!r.ReadU8(&ok) || !ok || !r.ReadU16BePrefixed(&list)) return letters;
        for (uint8_t c : list.rest()) letters.push_back(char(c));
        return letters;
    }

    std::unique_ptr<ScsiDevice> Open(const std::string& path) override {
        ByteWriter w;
        w.WriteU8(uint8_t(LoopbackOp::kOpen));
        w.WriteU16Be(uint16_t(path.size()));
        w.WriteBytes(path.data(), path.size());
        std::vector<uint8_t> answer;
        // Paths over 1024 bytes are refused before anything is sent, a tighter limit than the u16
        // length field would allow.
        if (path.size() > 1024 || !connection_->Call(w.written(), &answer)) return nullptr;
        ByteReader r(answer);
        uint8_t ok = 0;
        uint32_t id = 0;
        if (!r.ReadU8(&ok) || !ok || !r.ReadU32Be(&id)) return nullptr;
        return std::make_unique<LoopbackDevice>(connection_, id);
    }

private:
    std::shared_ptr<LoopbackConnection> connection_;
};

}  // namespace

std::shared_ptr<ScsiPort> MakeLoopbackScsiPort(const std::string& address) {
    constexpr std::string_view kHost = "127.0.0.1:";
    if (!address.starts_with(kHost)) return nullptr;
    unsigned port = 0;
    const char* first = address.data() + kHost.size();
    const char* last = address.data() + address.size();
    const auto [end, ec] = std::from_chars(first, last, port);
    if (ec != std::errc() || end != last || port == 0 || port > 65535) return nullptr;
    return std::make_shared<LoopbackPort>(uint16_t(port));
}

}  // namespace nqx::link
