// The cloud's state (the database with its -wal and -shm beside it, the outbox of check codes
// sent) is its user's alone whatever the umask, as the virtual token's state is.
#pragma once

#include <string>

namespace nqx::vcloud {

// Opens the file (made when missing) with `flags` (O_RDWR, O_WRONLY | O_APPEND, ...) for its owner
// alone: mode 0600, set also on one an earlier run left readable, before anything is written
// through it. -1 on failure.
int OpenOwnerOnly(const std::string& path, int flags);
// Sets a file that exists to mode 0600; true when it is missing or now so.
bool KeepToOwner(const std::string& path);

}  // namespace nqx::vcloud
