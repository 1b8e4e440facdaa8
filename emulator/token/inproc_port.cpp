/*
 * Gives each added token an interface path and, while plugged, a drive letter, and opens SCSI
 * devices on it. Find turns either kind of path back into an index into tokens_, and Open wraps
 * the token it finds in an InprocDevice. That device forwards each CDB under the opener it took
 * when made, and refuses every request once the token is unplugged or its generation has changed
 * since the open.
 */
#include "inproc_port.h"

namespace nqx::vtoken {
namespace {

class InprocDevice : public link::ScsiDevice {
public:
    InprocDevice(std::shared_ptr<VirtualToken> token, uint32_t generation)
        : token_(std::move(token)),
          generation_(generation),
          opener_(token_->NewOpener()),
          open_(token_->OpenMark()) {}
    // The handle goes (closed, or its program ended): so does what the token kept for it.
    ~InprocDevice() override { token_->CloseOpener(opener_); }

    // Sets *transferred to 0 first, so a refused request reports no bytes moved.
    bool PassThrough(const link::ScsiRequest& request, uint32_t* transferred) override {
        if (transferred) *transferred = 0;
        // A handle of an earlier plug-in stays dead, as a real one would.
        if (!token_->plugged() || token_->generation() != generation_) return false;
        return token_->HandleCdb(request.cdb, request.direction == link::ScsiDirection::kIn, request.data,
                                 transferred, opener_);
    }

private:
    std::shared_ptr<VirtualToken> token_;
    uint32_t generation_;
    VirtualToken::Opener opener_;
    // Holds the value from OpenMark for as long as the device lives, and releases it when the
    // device is destroyed.
    std::shared_ptr<const void> open_;
};

}  // namespace

std::unique_ptr<link::ScsiDevice> OpenTokenDevice(std::shared_ptr<VirtualToken> token) {
    if (!token || !token->plugged()) return nullptr;
    const uint32_t generation = token->generation();
    return std::make_unique<InprocDevice>(std::move(token), generation);
}

int InprocPort::AddToken(std::shared_ptr<VirtualToken> token) {
    std::lock_guard lock(mutex_);
    tokens_.push_back(std::move(token));
    return int(tokens_.size() - 1);
}

std::shared_ptr<VirtualToken> InprocPort::Token(int index) const {
    std::lock_guard lock(mutex_);
    return index >= 0 && size_t(index) < tokens_.size() ? tokens_[size_t(index)] : nullptr;
}

std::string InprocPort::PathOf(int index) {
    return kInterfacePathPrefix + std::to_string(index);
}

bool InprocPort::EnumerateCdromInterfaces(std::vector<std::string>* paths) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < tokens_.size(); ++i)
        if (tokens_[i]->plugged()) paths->push_back(PathOf(int(i)));
    return true;
}

std::vector<char> InprocPort::ListRemovableDrives() {
    std::lock_guard lock(mutex_);
    std::vector<char> letters;
    // Letters follow a token's position, not the count of plugged tokens: token 0 is Z and token 1
    // is Y, so an unplugged token leaves a gap, and no letter below D is listed. Find's drive
    // branch uses the same Z-minus-index mapping.
    char letter = 'Z';
    for (const auto& token : tokens_) {
        if (token->plugged() && letter >= 'D') letters.push_back(letter);
        --letter;
    }
    return letters;
}

std::shared_ptr<VirtualToken> InprocPort::Find(const std::string& path) const {
    const std::string prefix = kInterfacePathPrefix;
    std::lock_guard lock(mutex_);
    if (path.rfind(prefix, 0) == 0) {
        const std::string index = path.substr(prefix.size());
        // Allowing at most four decimal digits keeps stoul within range. A suffix "12" gives index
        // 12, while an empty suffix or "-1" gives null.
        if (index.empty() || index.size() > 4 || index.find_first_not_of("0123456789") != std::string::npos)
            return nullptr;
        const size_t i = std::stoul(index);
        return i < tokens_.size() ? tokens_[i] : nullptr;
    }
    // Drives "\\.\X:" in the order of ListRemovableDrives.
    if (path.size() == 6 && path.rfind("\\\\.\\", 0) == 0 && path[5] == ':') {
        // For a path ending in "Y:" this gives 1, the second token, and a letter above Z gives a
        // negative index and null. Plugged state is not checked here, because OpenTokenDevice
        // refuses an unplugged token.
        const int i = 'Z' - path[4];
        return i >= 0 && size_t(i) < tokens_.size() ? tokens_[size_t(i)] : nullptr;
    }
    return nullptr;
}

std::unique_ptr<link::ScsiDevice> InprocPort::Open(const std::string& path) {
    return OpenTokenDevice(Find(path));
}

}  // namespace nqx::vtoken
