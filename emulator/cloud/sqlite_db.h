// A small owner over SQLite: one connection, statements with bound parameters only (never text
// pasted into SQL), and a transaction guard.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nqx::vcloud {

using SqlValue = std::variant<std::nullptr_t, int64_t, std::string, std::vector<uint8_t>>;

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    Statement& Bind(int index, const SqlValue& value);
    // Steps once: true while a row is there.
    bool Step();
    int64_t Int(int column) const;
    std::string Text(int column) const;
    std::vector<uint8_t> Blob(int column) const;
    bool IsNull(int column) const;

private:
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
    sqlite3* db_;
};

class Database {
public:
    // Opens (creating) the file in WAL mode with full sync, so an answered write survives a kill;
    // the file, its -wal and its -shm are mode 0600.
    explicit Database(const std::string& path);
    sqlite3* handle() const { return db_.get(); }
    void Exec(std::string_view sql);
    Statement Prepare(std::string_view sql) { return Statement(db_.get(), sql); }
    // Runs sql with the values bound in order; returns the number of rows changed.
    int Run(std::string_view sql, std::initializer_list<SqlValue> values);

private:
    struct Close {
        void operator()(sqlite3* d) const { sqlite3_close(d); }
    };
    std::unique_ptr<sqlite3, Close> db_;
};

class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        db_.Exec("COMMIT");
        done_ = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace nqx::vcloud
