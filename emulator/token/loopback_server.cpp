#include "loopback_server.h"

#include <map>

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
    if (stopping_.exchange(true)) return;
    if (listener_) listener_->Shutdown();
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(clientsMutex_);
        for (auto& c : clients_) c->Shutdown();
    }
    for (auto& w : workers_)
        if (w.joinable()) w.join();
}

void LoopbackServer::AcceptLoop() {
    while (!stopping_) {
        std::unique_ptr<link::LoopbackSocket> client = listener_->Accept();
        if (!client || stopping_) break;
        std::shared_ptr<link::LoopbackSocket> shared(std::move(client));
        std::lock_guard lock(clientsMutex_);
        clients_.push_back(shared);
        workers_.emplace_back([this, shared] { Serve(shared); });
    }
}

void LoopbackServer::Serve(std::shared_ptr<link::LoopbackSocket> client) {
    std::map<uint32_t, std::unique_ptr<link::ScsiDevice>> devices;
    uint32_t nextId = 1;
    std::vector<uint8_t> request;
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
                w.WriteU32Be(device ? nextId : 0);
                if (device) devices[nextId++] = std::move(device);
                break;
            }
            case LoopbackOp::kPassThrough: {
                uint32_t id = 0, length = 0;
                uint8_t form = 0, direction = 0;
                ByteReader cdb;
                std::vector<uint8_t> data;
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
                w.WriteU32Be(ok ? (in ? transferred : uint32_t(data.size())) : 0);
                if (ok && in) w.WriteBytes(data.data(), std::min<size_t>(transferred, data.size()));
                break;
            }
            case LoopbackOp::kClose: {
                uint32_t id = 0;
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
