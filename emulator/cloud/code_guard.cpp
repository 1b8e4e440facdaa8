/*
 * Wrong check-code guesses are counted in the shared database's code_guesses table, which the
 * constructor creates, with one row per key and purpose. CountWrong keeps the stored count only
 * while the window since its start is open; the guess that reaches the bound stores a lock end and
 * a zeroed count. LockedFor reads that lock end, and Forget and ForgetAll delete rows. Every
 * method taking a key ignores an empty one.
 */
#include "code_guard.h"

#include <algorithm>

namespace nqx::vcloud {

CodeGuard::CodeGuard(Database& db) : db_(db) {
    db_.Exec(R"(
CREATE TABLE IF NOT EXISTS code_guesses(key TEXT, purpose TEXT, wrong INTEGER NOT NULL,
  since INTEGER NOT NULL, locked_until INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, purpose));
)");
}

std::string CodeGuard::MachineKey(const std::string& mcode) {
    return mcode.empty() ? std::string() : "mcode:" + mcode;
}

int64_t CodeGuard::LockedFor(const std::string& key, const std::string& purpose, int64_t now) {
    if (key.empty()) return 0;
    auto s = db_.Prepare("SELECT locked_until FROM code_guesses WHERE key = ? AND purpose = ?");
    s.Bind(1, key).Bind(2, purpose);
    // With locked_until 5000, now 4000 gives 1000 seconds; now 6000 is clamped to 0, as is a
    // missing row.
    return s.Step() ? std::max<int64_t>(0, s.Int(0) - now) : 0;
}

void CodeGuard::CountWrong(const std::string& key, const std::string& purpose, int64_t now) {
    if (key.empty()) return;
    auto s = db_.Prepare("SELECT wrong, since FROM code_guesses WHERE key = ? AND purpose = ?");
    s.Bind(1, key).Bind(2, purpose);
    int64_t wrong = 0, since = now;
    // Guesses older than the window (or before a lock that has run out) no longer count.
    if (s.Step() && now - s.Int(1) < kWindowSeconds) wrong = s.Int(0), since = s.Int(1);
    ++wrong;
    // With four counted guesses, a fifth at now 1000 locks until 4600.
    const int64_t lockedUntil = wrong >= kWrongGuessesToLock ? now + kLockSeconds : 0;
    // The window of the next count starts at the lock's end, so guesses made during the lock are
    // measured from there.
    if (lockedUntil) wrong = 0, since = lockedUntil;  // a fresh count once the lock has passed
    // The upsert keeps one row per key and purpose and overwrites all three counters.
    db_.Run(
        "INSERT INTO code_guesses VALUES(?, ?, ?, ?, ?) ON CONFLICT(key, purpose) DO UPDATE SET "
        "wrong = excluded.wrong, since = excluded.since, locked_until = excluded.locked_until",
        {key, purpose, wrong, since, lockedUntil});
}

void CodeGuard::Forget(const std::string& key, const std::string& purpose) {
    if (!key.empty()) db_.Run("DELETE FROM code_guesses WHERE key = ? AND purpose = ?", {key, purpose});
}

void CodeGuard::ForgetAll(const std::string& key) {
    if (!key.empty()) db_.Run("DELETE FROM code_guesses WHERE key = ?", {key});
}

}  // namespace nqx::vcloud
