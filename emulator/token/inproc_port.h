// The SCSI seam answered by virtual tokens inside this process. Each token shows up as one
// CD-ROM interface "\\?\nqxvtoken#<n>" (n counted from 0 in the order added) and, while plugged,
// as a removable drive letter from Z down.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/scsi_port.h"
#include "virtual_token.h"

namespace nqx::vtoken {

inline constexpr const char* kInterfacePathPrefix = "\\\\?\\nqxvtoken#";

class InprocPort : public link::ScsiPort {
public:
    // Adds a token; returns its index.
    int AddToken(std::shared_ptr<VirtualToken> token);
    std::shared_ptr<VirtualToken> Token(int index) const;
    static std::string PathOf(int index);

    bool EnumerateCdromInterfaces(std::vector<std::string>* paths) override;
    std::vector<char> ListRemovableDrives() override;
    std::unique_ptr<link::ScsiDevice> Open(const std::string& path) override;

private:
    std::shared_ptr<VirtualToken> Find(const std::string& path) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VirtualToken>> tokens_;
};

// A SCSI device on one virtual token; fails once the token is unplugged (also after it is
// plugged in again, as a real device handle would).
std::unique_ptr<link::ScsiDevice> OpenTokenDevice(std::shared_ptr<VirtualToken> token);

}  // namespace nqx::vtoken
