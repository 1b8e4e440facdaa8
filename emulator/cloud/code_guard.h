// Wrong check-code guesses counted across every code sent: per account (or, before sign-up, per
// address) and purpose, and per machine code and purpose. A handful of wrong guesses within an
// hour lock that pair for an hour; the account's owner lifts it sooner with a successful login.
// A new code starts no count afresh, so guessing cannot go on by asking for codes.
#pragma once

#include <cstdint>
#include <string>

#include "sqlite_db.h"

namespace nqx::vcloud {

class CodeGuard {
public:
    static constexpr int64_t kWrongGuessesToLock = 5;
    static constexpr int64_t kWindowSeconds = 3600;  // the guesses counted together
    static constexpr int64_t kLockSeconds = 3600;

    explicit CodeGuard(Database& db);

    // The counter of a machine code ("mcode:<code>"), empty without one.
    static std::string MachineKey(const std::string& mcode);

    // Seconds until the lock of key and purpose lifts; 0 when it is not locked.
    int64_t LockedFor(const std::string& key, const std::string& purpose, int64_t now);
    // Counts one wrong guess; the guess that reaches the bound within the window locks.
    void CountWrong(const std::string& key, const std::string& purpose, int64_t now);
    // A right code for the account: the count of this purpose starts again.
    void Forget(const std::string& key, const std::string& purpose);
    // The owner proved the account (or the machine logged in): every purpose is free again.
    void ForgetAll(const std::string& key);

private:
    Database& db_;
};

}  // namespace nqx::vcloud
