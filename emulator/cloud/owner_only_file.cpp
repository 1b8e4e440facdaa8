#include "owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nqx::vcloud {

namespace {
constexpr mode_t kOwnerOnly = 0600;
}

int OpenOwnerOnly(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) return -1;
    if (::fchmod(fd, kOwnerOnly) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool KeepToOwner(const std::string& path) {
    return ::chmod(path.c_str(), kOwnerOnly) == 0 || errno == ENOENT;
}

}  // namespace nqx::vcloud
