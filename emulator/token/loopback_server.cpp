/*
 * Serves the loopback protocol from an InprocPort. Start opens the listener and the accept thread,
 * StartClient gives each accepted socket a worker that runs Serve, and each worker on its way out
 * calls Finished to move its thread into finished_. The acceptor after each accept, and Stop, join
 * those threads, so a worker never joins itself. clientsMutex_ guards clients_, finished_ and
 * nextClient_. Device handles live in Serve's local map, so they close when their worker returns.
 */
#include "loopback_server.h"

#include <chrono>
#include <map>
#include <system_error>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "link/loopback_port.h"

namespace nqx::vtoken {

using link::LoopbackOp;

LoopbackServer::LoopbackServer(std::shared_ptr<InprocPort> port) : tokens_(std::move(port)) {}

LoopbackServer::~LoopbackServer() {
    Stop();
}

bool LoopbackServer::Start(uint16_t port) {
    listener_ = link::LoopbackSocket::Listen(port);
    if (!listener_) return false;
    port_ = listener_->port();
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void LoopbackServer::Stop() {
    // The exchange lets Stop run only once, so the destructor after an explicit Stop does nothing
    // more.
    if (stopping_.exchange(true)) return;
    // The listener is shut before the join, since the acceptor may be waiting in Accept.
    if (listener_) listener_->Shutdown();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(clientsMutex_);
        for (auto& [id, client] : clients_) client.socket->Shutdown();
    }
    // Each worker ends on its shut socket and moves itself to the finished ones.
    for (;;) {
        {
            // Stop polls instead of joining from clients_, because each worker erases its own
            // entry in Finished under this same mutex.
            std::lock_guard lock(clientsMutex_);
            if (clients_.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Joins the threads the workers handed over, including any added after the acceptor stopped.
    JoinFinished();
}

void LoopbackServer::AcceptLoop() {
    // How long a failed accept waits before the next try: out of open files, the connections that
    // end meanwhile give some back.
    constexpr auto kRetryPause = std::chrono::milliseconds(50);
    while (!stopping_) {
        std::unique_ptr<link::LoopbackSocket> client = listener_->Accept();
        // Checked again once Accept returns, so a connection taken during Stop is dropped instead
        // of served.
        if (stopping_) break;
        JoinFinished();
        if (!client) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        StartClient(std::move(client));
    }
}

void LoopbackServer::StartClient(std::unique_ptr<link::LoopbackSocket> socket) {
    std::shared_ptr<link::LoopbackSocket> shared(std::move(socket));
    // The entry is made before its worker can end and look for it.
    std::lock_guard lock(clientsMutex_);
    const uint64_t id = nextClient_++;
    Client& client = clients_[id];
    client.socket = shared;
    try {
        // The worker keeps its own copy of the socket, so the socket outlives the erased entry.
        client.worker = std::thread([this, id, shared] {
            Serve(shared);
            Finished(id);
        });
    } catch (const std::system_error&) {
        // No thread to be had now: this client is turned away (its socket closes), not the server.
        clients_.erase(id);
    }
}

void LoopbackServer::Finished(uint64_t id) {
    std::lock_guard lock(clientsMutex_);
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    it->second.socket->Shutdown();
    finished_.push_back(std::move(it->second.worker));
    clients_.erase(it);
}

void LoopbackServer::JoinFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(clientsMutex_);
        done.swap(finished_);
    }
    for (auto& t : done)
        if (t.joinable()) t.join();
}

void LoopbackServer::Serve(const std::shared_ptr<link::LoopbackSocket>& client) {
    std::map<uint32_t, std::unique_ptr<link::ScsiDevice>> devices;
    uint32_t nextId = 1;
    std::vector<uint8_t> request;
    // Each request message gets one reply; a failed Receive or Send ends the client and its opened
    // devices with it.
    while (!stopping_ && client->Receive(&request, link::kLoopbackMaxMessage)) {
        ByteReader r(request);
        ByteWriter w;
        uint8_t op = 0;
        r.ReadU8(&op);
        switch (LoopbackOp(op)) {
            case LoopbackOp::kEnumerate: {
                std::vector<std::string> paths;
                const bool ok = tokens_->EnumerateCdromInterfaces(&paths);
                w.WriteU8(ok);
                w.WriteU16Be(uint16_t(paths.size()));
                for (const auto& p : paths) {
                    w.WriteU16Be(uint16_t(p.size()));
                    w.WriteBytes(p.data(), p.size());
                }
                break;
            }
            case LoopbackOp::kListDrives: {
                const std::vector<char> letters = tokens_->ListRemovableDrives();
                w.WriteU8(1);
                w.WriteU16Be(uint16_t(letters.size()));
                w.WriteBytes(letters.data(), letters.size());
                break;
            }
            case LoopbackOp::kOpen: {
                ByteReader path;
                std::unique_ptr<link::ScsiDevice> device;
                if (r.ReadU16BePrefixed(&path))
                    device = tokens_->Open(std::string(path.rest().begin(), path.rest().end()));
                w.WriteU8(device != nullptr);
                // Handle ids start at 1 and only grow, so 0 marks a failed open.
                w.WriteU32Be(device ? nextId : 0);
                if (device) devices[nextId++] = std::move(device);
                break;
            }
            case LoopbackOp::kPassThrough: {
                uint32_t id = 0, length = 0;
                uint8_t form = 0, direction = 0;
                ByteReader cdb;
                std::vector<uint8_t> data;
                // The CDB must be 1 to 16 bytes and the data at most 65536. For kOut the data
                // bytes follow in the request; for kIn only the length comes, and a buffer of that
                // size is made.
                bool ok = r.ReadU32Be(&id) && r.ReadU8(&form) && r.ReadU8(&direction) &&
                          r.ReadU8Prefixed(&cdb) && r.ReadU32Be(&length) && length <= 65536 &&
                          cdb.remaining() >= 1 && cdb.remaining() <= 16;
                auto it = devices.find(id);
                ok = ok && it != devices.end();
                const bool in = direction == uint8_t(link::ScsiDirection::kIn);
                if (ok) {
                    if (in) {
                        data.resize(length);
                    } else {
                        std::span<const uint8_t> out;
                        ok = r.ReadBytes(length, &out);
                        data.assign(out.begin(), out.end());
                    }
                }
                uint32_t transferred = 0;
                if (ok) {
                    link::ScsiRequest req;
                    req.form = link::ScsiForm(form);
                    req.cdb = cdb.rest();
                    req.direction = in ? link::ScsiDirection::kIn : link::ScsiDirection::kOut;
                    req.data = data;
                    ok = it->second->PassThrough(req, &transferred);
                }
                w.WriteU8(ok);
                // For kIn the reply gives the count the device reports, followed by at most that
                // many bytes of the buffer; for kOut it echoes the length sent.
                w.WriteU32Be(ok ? (in ? transferred : uint32_t(data.size())) : 0);
                if (ok && in) w.WriteBytes(data.data(), std::min<size_t>(transferred, data.size()));
                break;
            }
            case LoopbackOp::kClose: {
                uint32_t id = 0;
                // Closing an unknown or already closed id answers 0.
                const bool ok = r.ReadU32Be(&id) && devices.erase(id) == 1;
                w.WriteU8(ok);
                break;
            }
            default:
                w.WriteU8(0);
                break;
        }
        if (!client->Send(w.written())) break;
    }
}

}  // namespace nqx::vtoken
