#include "sqlite_db.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "owner_only_file.h"

namespace nqx::vcloud {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    stmt_.reset(raw);
}

Statement& Statement::Bind(int index, const SqlValue& value) {
    sqlite3_stmt* s = stmt_.get();
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
        rc = sqlite3_bind_null(s, index);
    } else if (auto i = std::get_if<int64_t>(&value)) {
        rc = sqlite3_bind_int64(s, index, *i);
    } else if (auto t = std::get_if<std::string>(&value)) {
        rc = sqlite3_bind_text(s, index, t->data(), int(t->size()), SQLITE_TRANSIENT);
    } else if (auto b = std::get_if<std::vector<uint8_t>>(&value)) {
        rc = sqlite3_bind_blob(s, index, b->data(), int(b->size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite bind");
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_.get(), column);
}

std::string Statement::Text(int column) const {
    const auto* p = sqlite3_column_text(stmt_.get(), column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           size_t(sqlite3_column_bytes(stmt_.get(), column)))
             : std::string();
}

std::vector<uint8_t> Statement::Blob(int column) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.get(), column));
    return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt_.get(), column))
             : std::vector<uint8_t>();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

Database::Database(const std::string& path) {
    // SQLite makes the -wal and -shm files with the database's own mode, and the database itself
    // with the umask's: it is made (or set) owner-only first, and what an earlier run left beside it.
    const int made = OpenOwnerOnly(path, O_RDWR);
    if (made < 0 || ::close(made) != 0 || !KeepToOwner(path + "-wal") || !KeepToOwner(path + "-shm"))
        throw std::runtime_error("cannot keep " + path + " to its owner");
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(raw, 5000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
}

void Database::Exec(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_.get(), std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

int Database::Run(std::string_view sql, std::initializer_list<SqlValue> values) {
    Statement s = Prepare(sql);
    int i = 1;
    for (const auto& v : values) s.Bind(i++, v);
    s.Step();
    return sqlite3_changes(db_.get());
}

}  // namespace nqx::vcloud
