#include "open_tokens.h"

#include <map>
#include <mutex>

namespace nqlcomm {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<OpenToken>> tokens;
    uintptr_t next = 0x4E510000;  // never 0 nor -1
};

Registry& Tokens() {
    static Registry registry;
    return registry;
}

}  // namespace

Reply LinkChannel::Exchange(const proto::CommandInfo& c, uint8_t p1, uint8_t p2,
                            std::span<const uint8_t> data) {
    nqx::link::LinkCommand command{c.mtype, c.sendCla, c.ins, p1, p2, data};
    nqx::link::LinkAnswer answer;
    if (link_.ExchangeCommand(device_, command, &answer) != nqx::link::LinkResult::kOk) return {};
    std::fill(answer.payload.begin(), answer.payload.end(), uint8_t(0));
    return {answer.TokenStatus(), std::move(answer.data)};
}

// A virtual token is used only when the environment names one; the link reads that setting on
// its first use (see scsi_port.h).
std::vector<std::string> EnumerateTokenPaths() {
    return nqx::link::TokenLink::Process().EnumerateTokens();
}

void* OpenTokenHandle(const std::string& path, std::span<const uint8_t> pin) {
    nqx::link::TokenLink& link = nqx::link::TokenLink::Process();
    nqx::link::DeviceHandle device = nullptr;
    if (link.OpenSecureChannel(path, &device) != nqx::link::LinkResult::kOk) return nullptr;
    auto token = std::make_shared<OpenToken>(link, device);
    // Without a password the token is only opened: a locked token must still be reachable (its
    // status words say so, and a factory reset needs the handle), and no try may be used up.
    if (!pin.empty() && token->session.Login(pin) != proto::kOk) {
        link.CloseSecureChannel(device);
        return nullptr;
    }
    Registry& r = Tokens();
    std::lock_guard lock(r.mutex);
    const uintptr_t handle = r.next++;
    r.tokens.emplace(handle, std::move(token));
    return reinterpret_cast<void*>(handle);
}

bool CloseTokenHandle(void* handle) {
    std::shared_ptr<OpenToken> token;
    {
        Registry& r = Tokens();
        std::lock_guard lock(r.mutex);
        const auto it = r.tokens.find(reinterpret_cast<uintptr_t>(handle));
        if (it == r.tokens.end()) return false;
        token = std::move(it->second);
        r.tokens.erase(it);
    }
    nqx::link::TokenLink::Process().CloseSecureChannel(token->device);
    return true;
}

std::shared_ptr<OpenToken> FindToken(void* handle) {
    Registry& r = Tokens();
    std::lock_guard lock(r.mutex);
    const auto it = r.tokens.find(reinterpret_cast<uintptr_t>(handle));
    return it == r.tokens.end() ? nullptr : it->second;
}

}  // namespace nqlcomm
