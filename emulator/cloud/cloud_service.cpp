/*
 * Serves the emulated cloud's operations over a SQL state database of accounts, check codes,
 * captchas, failure counts, bindings, key grants, published files and client uploads. Handle picks
 * the handler for an operation and runs it under one mutex inside a transaction committed after
 * the answer is built. Password checks, check codes and picture captchas interlock: failures
 * counted under both the machine code and the account bring on the captcha, ten wrong passwords
 * lock the account, the guard's counts of wrong guesses can lock an account's or machine's codes,
 * and a login or a proven address clears them. Answers for a token carry data sealed under the
 * issuer key for its serial.
 */
#include "cloud_service.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "captcha_png.h"
#include "text/hex.h"
#include "emergency_code.h"
#include "owner_only_file.h"
#include "protocol/firmware_image.h"
#include "recommended_list.h"

namespace nqx::vcloud {
namespace {

namespace code = nqx::cloud::code;
using nqx::cloud::NumberField;
using nqx::cloud::Op;
using nqx::cloud::TextField;
using nqx::vtoken::book::TokenDataKind;
using Json = nlohmann::json;

constexpr int kPbkdf2Rounds = 20000;
// CheckPassword locks the account at the tenth wrong password in a row.
constexpr int64_t kWrongPasswordsToLock = 10;
// A stored code stops matching once it has been guessed wrong this many times.
constexpr int64_t kWrongCodesToDrop = 5;
// 40 bytes: the 80 hexadecimal characters a client keeps and loads back.
constexpr size_t kBindTokenBytes = 40;
// How long a proof of the account entitles a caller to the user key of the token it bound.
constexpr int64_t kUserKeyGrantSeconds = 600;
constexpr size_t kUserKeyBytes = 32;
// The recommended list is offered as at least this version, and above the shipped one.
constexpr int64_t kRecommendedVersion = 13;
// PublishSites refuses a list file longer than this.
constexpr size_t kMaxSitesBytes = 4 * 1024 * 1024;
constexpr char kShippedSites[] = NQX_VCLOUD_SHIPPED_SITES;
constexpr char kInstallerVersion[] = "1.6.1.0";
constexpr char kFirmwareVersion[] = "1.02.010";

Json Answer(uint32_t c) {
    return Json{{"code", c}};
}

// Eleven digits, a 1 first and 3 to 9 second.
bool IsMobile(const std::string& s) {
    return s.size() == 11 && s[0] == '1' && s[1] >= '3' && s[1] <= '9' &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A loose shape test: an @ not at the start, a dot somewhere after it, at most 254 characters.
bool IsEmail(const std::string& s) {
    const auto at = s.find('@');
    return at != std::string::npos && at > 0 && s.find('.', at) != std::string::npos && s.size() <= 254;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// 6 to 20 printable ASCII characters, space excluded.
bool IsValidNewPassword(const std::string& p) {
    return p.size() >= 6 && p.size() <= 20 &&
           std::all_of(p.begin(), p.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::vector<uint8_t> Sha256(std::span<const uint8_t> data) {
    std::vector<uint8_t> out(32);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

// A token serial as the client sends it: its 16 characters, or the same in four groups of four
// separated by single spaces (the form the client shows), which means the same token.
std::string SerialField(const Json& r) {
    std::string serial = TextField(r, "serial");
    // "ABCD EFGH IJKL MNOP" becomes "ABCDEFGHIJKLMNOP"; any other spacing is left as it is and
    // then fails IsTokenSerial.
    if (serial.size() == 19 && serial[4] == ' ' && serial[9] == ' ' && serial[14] == ' ')
        serial.erase(std::remove(serial.begin(), serial.end(), ' '), serial.end());
    return serial;
}

}  // namespace

bool IsTokenSerial(const std::string& serial) {
    return serial.size() == 16 &&
           std::all_of(serial.begin(), serial.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A seed of 0 asks RAND_bytes for one, falling back to the time; a nonzero seed makes the draws
// repeat from run to run. The schema comes first because release seeding and site publishing write
// into its tables.
CloudService::CloudService(ServiceOptions options) : options_(std::move(options)), db_(options_.statePath) {
    // An outbox an earlier run left readable holds its check codes: closed now, not at the next code.
    if (!options_.outboxFile.empty() && !KeepToOwner(options_.outboxFile))
        throw std::runtime_error("cannot keep " + options_.outboxFile + " to its owner");
    uint64_t seed = options_.seed;
    if (seed == 0 && RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed) != 1)
        seed = uint64_t(time(nullptr));
    random_.seed(seed);
    CreateSchema();
    SeedReleases();
    PublishSites();
}

// IF NOT EXISTS keeps an earlier state. The keys give one live code per key and purpose, one
// captcha per machine and purpose, one failure count per client and purpose, one binding per
// serial, one pending token per serial and account.
void CloudService::CreateSchema() {
    db_.Exec(R"(
CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, mobile TEXT UNIQUE, email TEXT UNIQUE,
  salt BLOB NOT NULL, hash BLOB NOT NULL, status INTEGER NOT NULL DEFAULT 0,
  wrong_passwords INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS codes(key TEXT, purpose TEXT, code TEXT NOT NULL, expires INTEGER NOT NULL,
  sent_at INTEGER NOT NULL, wrong INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(key, purpose));
CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY, target TEXT, purpose TEXT, code TEXT, sent_at INTEGER);
CREATE TABLE IF NOT EXISTS captchas(client TEXT, purpose TEXT, text TEXT NOT NULL, PRIMARY KEY(client, purpose));
CREATE TABLE IF NOT EXISTS failures(client TEXT, purpose TEXT, count INTEGER NOT NULL, PRIMARY KEY(client, purpose));
CREATE TABLE IF NOT EXISTS bindings(serial TEXT PRIMARY KEY, account_id INTEGER NOT NULL, bind_token BLOB NOT NULL,
  user_key BLOB NOT NULL, bound_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS uploads(id INTEGER PRIMARY KEY, mcode TEXT, version TEXT, event INTEGER, at INTEGER,
  received INTEGER);
CREATE TABLE IF NOT EXISTS feedback(id INTEGER PRIMARY KEY, serial TEXT, client_version TEXT, firmware TEXT,
  extra TEXT, site TEXT, browser TEXT, system TEXT, os_name TEXT, received INTEGER);
CREATE TABLE IF NOT EXISTS pending_tokens(serial TEXT, account_id INTEGER, bind_token BLOB NOT NULL,
  expires INTEGER NOT NULL, PRIMARY KEY(serial, account_id));
CREATE TABLE IF NOT EXISTS key_grants(serial TEXT, mcode TEXT, expires INTEGER NOT NULL, PRIMARY KEY(serial, mcode));
CREATE TABLE IF NOT EXISTS files(name TEXT PRIMARY KEY, data BLOB NOT NULL, sha256 BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS releases(kind TEXT, generation INTEGER, version TEXT, date TEXT, notes TEXT,
  file TEXT, PRIMARY KEY(kind, generation));
)");
}

// All in one transaction: installers lacking a signature file get one; an existing state
// republishes the client only when a different release is asked for; a new state gets the client
// installer and firmware images for generations 1 and 2.
void CloudService::SeedReleases() {
    Transaction t(db_);
    auto addFile = [&](const std::string& name, const std::vector<uint8_t>& data) {
        db_.Run("INSERT OR IGNORE INTO files(name, data, sha256) VALUES(?, ?, ?)",
                {name, data, Sha256(data)});
    };
    // Every published installer has the maker's signature beside it ("<name>.sig"), also in a state
    // made before installers were signed.
    {
        // Collected first and written afterwards, so nothing is inserted into files while this
        // query still steps over it.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> unsigned_;
        auto f = db_.Prepare(
            "SELECT f.name, f.data FROM releases r JOIN files f ON f.name = r.file WHERE r.kind = 'client' "
            "AND NOT EXISTS (SELECT 1 FROM files g WHERE g.name = f.name || '.sig')");
        while (f.Step()) unsigned_.emplace_back(f.Text(0), f.Blob(1));
        for (const auto& [name, data] : unsigned_)
            addFile(name + ".sig", nqx::proto::MakerSign(options_.firmwareSeed, data));
    }
    // The client installer: bytes standing in for a setup program.
    std::mt19937_64 bytes(0x4E51580001ULL);
    const std::string clientVersion =
        options_.clientRelease.empty() ? kInstallerVersion : options_.clientRelease;
    auto publishClient = [&] {
        std::vector<uint8_t> installer(options_.installerBytes);
        for (auto& b : installer) b = uint8_t(bytes());
        // The installer starts with MZ, as a Windows executable does.
        if (installer.size() >= 2) installer[0] = 'M', installer[1] = 'Z';
        const std::string installerName = "NQLClientSetup-" + clientVersion + ".exe";
        addFile(installerName, installer);
        addFile(installerName + ".sig", nqx::proto::MakerSign(options_.firmwareSeed, installer));
        // INSERT OR REPLACE on ('client', 0) keeps a single client release, the one ClientList
        // reports.
        db_.Run("INSERT OR REPLACE INTO releases VALUES('client', 0, ?, '2026-11-30', ?, ?)",
                {clientVersion, std::string("修复已知问题"), installerName});
    };
    auto s = db_.Prepare("SELECT COUNT(*) FROM releases");
    s.Step();
    if (s.Int(0) > 0) {
        // A state made with another offer follows the one asked for now.
        if (!options_.clientRelease.empty()) {
            auto offered = db_.Prepare("SELECT version FROM releases WHERE kind = 'client'");
            // Republished when there is no client row or its version differs; INSERT OR IGNORE
            // keeps any file already stored under the same name.
            if (!offered.Step() || offered.Text(0) != clientVersion) publishClient();
        }
        t.Commit();
        return;
    }
    publishClient();
    for (uint8_t generation : {uint8_t(1), uint8_t(2)}) {
        nqx::proto::FirmwareImage image;
        image.generation = generation;
        image.version = kFirmwareVersion;
        image.payload.resize(64 * 1024);
        for (auto& b : image.payload) b = uint8_t(bytes());
        const std::string name = "firmware-g" + std::to_string(generation) + "-" + kFirmwareVersion + ".bin";
        addFile(name, nqx::proto::BuildFirmwareImage(options_.firmwareSeed, image));
        db_.Run("INSERT INTO releases VALUES('firmware', ?, ?, '2026-12-01', ?, ?)",
                {int64_t(generation), std::string(kFirmwareVersion),
                 std::string("1. 提升稳定性\n2. 优化按键响应"), name});
    }
    t.Commit();
}

void CloudService::PublishSites() {
    const std::string path = options_.sitesFile.empty() ? kShippedSites : options_.sitesFile;
    std::ifstream in(path, std::ios::binary);
    std::string shipped(kMaxSitesBytes + 1, '\0');
    in.read(shipped.data(), std::streamsize(shipped.size()));
    shipped.resize(size_t(in.gcount()));
    // A missing file reads nothing and throws; a file longer than kMaxSitesBytes leaves eof unset
    // and throws.
    if (!in.eof() || shipped.empty()) throw std::runtime_error("cannot read the recommended list " + path);
    const auto list = RaiseListVersion(shipped, kRecommendedVersion);
    if (!list) throw std::runtime_error("not a <SysRecommend> list with a number for its version: " + path);
    // Replaced on every start, so that the list follows the shipped one also in an older state.
    Transaction t(db_);
    const std::vector<uint8_t> data(list->xml.begin(), list->xml.end());
    db_.Run("INSERT OR REPLACE INTO files(name, data, sha256) VALUES('SysRecommend.xml', ?, ?)",
            {data, Sha256(data)});
    db_.Run("INSERT OR REPLACE INTO releases VALUES('sites', 0, ?, '', '', 'SysRecommend.xml')",
            {std::to_string(list->version)});
    t.Commit();
}

int64_t CloudService::Now() const {
    // An injected clock replaces the system time when set.
    if (options_.clock) return options_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One byte per draw of the service generator, so with a fixed seed salts, bind tokens and user
// keys repeat.
std::vector<uint8_t> CloudService::RandomBytes(size_t n) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(random_());
    return out;
}

// Only mobile- or email-shaped names are looked up; email is matched lowercased, mobile exactly.
std::optional<CloudService::AccountRow> CloudService::FindAccount(const std::string& account) {
    const bool mobile = IsMobile(account);
    if (!mobile && !IsEmail(account)) return std::nullopt;
    auto s = db_.Prepare(
        mobile
            ? "SELECT id, mobile, email, salt, hash, status, wrong_passwords FROM accounts WHERE mobile = ?"
            : "SELECT id, mobile, email, salt, hash, status, wrong_passwords FROM accounts WHERE email = ?");
    s.Bind(1, mobile ? account : Lower(account));
    if (!s.Step()) return std::nullopt;
    return AccountRow{s.Int(0), s.Text(1), s.Text(2), s.Blob(3), s.Blob(4), s.Int(5), s.Int(6)};
}

std::vector<uint8_t> CloudService::HashPassword(const std::string& password,
                                                const std::vector<uint8_t>& salt) const {
    std::vector<uint8_t> out(32);
    PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), kPbkdf2Rounds,
                      EVP_sha256(), int(out.size()), out.data());
    return out;
}

// Every byte is compared without an early exit, and a difference in length is folded into diff
// too.
bool CloudService::PasswordMatches(const AccountRow& a, const std::string& password) const {
    const auto h = HashPassword(password, a.salt);
    uint8_t diff = uint8_t(h.size() ^ a.hash.size());
    for (size_t i = 0; i < std::min(h.size(), a.hash.size()); ++i) diff |= uint8_t(h[i] ^ a.hash[i]);
    return diff == 0;
}

uint32_t CloudService::AccountRefusal(const AccountRow& a) const {
    // status holds the refusal code of a blocked account (20 to 24), 0 for a usable one.
    return a.status >= code::kNotActivated && a.status <= code::kDisabled ? uint32_t(a.status) : code::kOk;
}

// For purposes other than register an existing account's codes are keyed by its id, so its mobile
// and email share one slot, e.g. "account:7"; a sign-up or an unknown address is keyed by the
// address, email lowercased.
std::string CloudService::CodeKey(const std::string& account, const std::string& purpose) {
    if (purpose != "register")
        if (auto a = FindAccount(account)) return "account:" + std::to_string(a->id);
    return IsMobile(account) ? account : Lower(account);
}

// The guard's locks on the account key and the machine key are looked at first. A code that is
// missing, expired or already guessed wrong five times counts as a wrong guess even when the text
// equals it; each wrong guess raises the stored count and both guard counts. consume deletes a
// matching code so it works once.
CloudService::CodeCheck CloudService::CodeMatches(const std::string& key, const std::string& purpose,
                                                  const std::string& given, const std::string& client,
                                                  bool consume) {
    const int64_t now = Now();
    const std::string machine = CodeGuard::MachineKey(client);
    if (guard_.LockedFor(key, purpose, now) > 0 || guard_.LockedFor(machine, purpose, now) > 0)
        return CodeCheck::kLocked;
    if (given.empty()) return CodeCheck::kWrong;  // no guess: nothing learnt, nothing counted
    auto s = db_.Prepare("SELECT code, expires, wrong FROM codes WHERE key = ? AND purpose = ?");
    s.Bind(1, key).Bind(2, purpose);
    const bool live = s.Step() && s.Int(1) >= now && s.Int(2) < kWrongCodesToDrop;
    if (!live || given != s.Text(0)) {
        db_.Run("UPDATE codes SET wrong = wrong + 1 WHERE key = ? AND purpose = ?", {key, purpose});
        guard_.CountWrong(key, purpose, now);
        guard_.CountWrong(machine, purpose, now);
        return CodeCheck::kWrong;
    }
    if (consume) db_.Run("DELETE FROM codes WHERE key = ? AND purpose = ?", {key, purpose});
    // The account's own count starts again; a machine's does not, or a right code for an account of
    // one's own would wipe the guesses at others'.
    guard_.Forget(key, purpose);
    return CodeCheck::kRight;
}

uint32_t CloudService::BindCodeRefusal(const std::string& account, const std::string& code,
                                       const std::string& client, bool consume) {
    // A guard lock becomes kBindLocked, a wrong or expired code kWrongCode.
    switch (CodeMatches(CodeKey(account, "bind"), "bind", code, client, consume)) {
        case CodeCheck::kRight:
            return code::kOk;
        case CodeCheck::kWrong:
            return code::kWrongCode;
        case CodeCheck::kLocked:
            break;
    }
    return code::kBindLocked;
}

int64_t CloudService::Failures(const std::string& client, const std::string& purpose) {
    auto s = db_.Prepare("SELECT count FROM failures WHERE client = ? AND purpose = ?");
    s.Bind(1, client).Bind(2, purpose);
    return s.Step() ? s.Int(0) : 0;
}

void CloudService::SetFailures(const std::string& client, const std::string& purpose, int64_t count) {
    db_.Run(
        "INSERT INTO failures VALUES(?, ?, ?) ON CONFLICT(client, purpose) DO UPDATE SET count = "
        "excluded.count",
        {client, purpose, count});
}

// Empty for an unknown account, so only the machine's counts apply to it.
std::string CloudService::AccountKey(const std::optional<AccountRow>& a) {
    return a ? "account:" + std::to_string(a->id) : std::string();
}

// The higher of the machine's count and the named account's, so switching machines does not lower
// it.
int64_t CloudService::CaptchaFailures(const std::string& client, const std::string& purpose,
                                      const std::string& accountKey) {
    const int64_t mine = Failures(client, purpose);
    return accountKey.empty() ? mine : std::max(mine, Failures(accountKey, purpose));
}

Json CloudService::Counted(const std::string& client, const std::string& purpose,
                           const std::string& accountKey, bool counts, uint32_t c) {
    // A failure counts for the caller and for the account it named, so that neither a new
    // machine code nor a new account spares the captcha.
    if (counts) {
        SetFailures(client, purpose, Failures(client, purpose) + 1);
        if (!accountKey.empty()) SetFailures(accountKey, purpose, Failures(accountKey, purpose) + 1);
    }
    Json a = Answer(c);
    // errorCount is read after the increment, so the client sees the count including this failure.
    a["errorCount"] = CaptchaFailures(client, purpose, accountKey);
    return a;
}

void CloudService::ClearFailures(const std::string& client, const std::string& purpose,
                                 const std::string& accountKey) {
    SetFailures(client, purpose, 0);
    if (!accountKey.empty()) SetFailures(accountKey, purpose, 0);
}

// wrong is the code a wrong password returns, which differs by operation. The tenth consecutive
// wrong password stores kLocked in status, and AccountRefusal then refuses the account before any
// password is checked; a right one resets the count.
uint32_t CloudService::CheckPassword(const AccountRow& a, const std::string& password, uint32_t wrong) {
    // A blocked or locked account answers so before its password is looked at.
    if (const uint32_t c = AccountRefusal(a)) return c;
    if (!PasswordMatches(a, password)) {
        const int64_t count = a.wrongPasswords + 1;
        db_.Run("UPDATE accounts SET wrong_passwords = ?, status = ? WHERE id = ?",
                {count, int64_t(count >= kWrongPasswordsToLock ? code::kLocked : 0), a.id});
        return wrong;
    }
    db_.Run("UPDATE accounts SET wrong_passwords = 0 WHERE id = ?", {a.id});
    return code::kOk;
}

void CloudService::GrantUserKey(const std::string& serial, const std::string& client) {
    // One grant per serial and machine code; a new proof pushes its expiry to now plus
    // kUserKeyGrantSeconds.
    db_.Run(
        "INSERT INTO key_grants VALUES(?, ?, ?) ON CONFLICT(serial, mcode) DO UPDATE SET expires = "
        "excluded.expires",
        {serial, client, Now() + kUserKeyGrantSeconds});
}

bool CloudService::PictureAccepted(const std::string& client, const std::string& purpose,
                                   const std::string& text, const std::string& accountKey) {
    // Below the threshold no picture is asked for and any text passes.
    if (CaptchaFailures(client, purpose, accountKey) < int64_t(nqx::cloud::kCaptchaAfterFailures))
        return true;
    // The picture is stored per machine code, while the count deciding it is due may come from the
    // account.
    auto s = db_.Prepare("SELECT text FROM captchas WHERE client = ? AND purpose = ?");
    s.Bind(1, client).Bind(2, purpose);
    const bool shown = s.Step();
    const std::string expected = shown ? s.Text(0) : std::string();
    // One try per picture: a guess costs the picture.
    db_.Run("DELETE FROM captchas WHERE client = ? AND purpose = ?", {client, purpose});
    // Compared without regard to case; an empty answer does not pass, and with no picture stored
    // nothing does.
    return shown && !text.empty() && Lower(text) == Lower(expected);
}

std::optional<int64_t> CloudService::BoundAccount(const std::string& serial) {
    auto s = db_.Prepare("SELECT account_id FROM bindings WHERE serial = ?");
    s.Bind(1, serial);
    if (!s.Step()) return std::nullopt;
    return s.Int(0);
}

Json CloudService::Sealed(const std::string& serial, TokenDataKind kind, std::vector<uint8_t> body) {
    // The body is sealed under the issuer key for this serial and returned as hex in data, with
    // kOk.
    const auto data = nqx::vtoken::book::SealTokenData(options_.issuerKey, serial, {kind, std::move(body)});
    Json a = Answer(code::kOk);
    a["data"] = nqx::text::ToHex(data);
    return a;
}

Json CloudService::Handle(Op op, const Json& r, const std::string& base) {
    const std::span<const OperationHandler> handlers = Handlers();
    // An operation beyond the handler table is refused before the lock or a transaction is taken.
    if (size_t(op) >= handlers.size()) return Answer(code::kBadRequest);
    // One mutex serialises the handlers, and each runs in its own transaction, committed once the
    // handler returns its answer.
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    Json answer = handlers[size_t(op)].handle(*this, r, base);
    t.Commit();
    return answer;
}

Json CloudService::ActivationData(const Json& r) {
    const std::string serial = SerialField(r);
    if (!IsTokenSerial(serial)) return Answer(code::kUnknownToken);
    ByteWriter w;
    // The activation body is the current time as four little-endian bytes.
    w.WriteU32Le(uint32_t(Now()));
    return Sealed(serial, TokenDataKind::kActivation, w.Take());
}

Json CloudService::BindStatus(const Json& r) {
    // Reports only whether a binding exists, not to which account.
    return Answer(BoundAccount(SerialField(r)) ? code::kOk : code::kNoBinding);
}

Json CloudService::AccountExists(const Json& r) {
    return Answer(FindAccount(TextField(r, "account")) ? code::kOk : code::kNoAccount);
}

Json CloudService::ErrorTimes(const Json& r) {
    Json answer = Answer(code::kOk);
    // Reads the count stored under the mcode given, for the purpose given.
    answer["count"] = Failures(TextField(r, "mcode"), TextField(r, "purpose"));
    return answer;
}

Json CloudService::ClientList(const Json&, const std::string& base) {
    auto s = db_.Prepare(
        "SELECT r.version, r.file, f.sha256 FROM releases r JOIN files f ON f.name = r.file WHERE r.kind = "
        "'client'");
    // kNoData until a client release is published; the URL is the file's path under base.
    if (!s.Step()) return Answer(code::kNoData);
    Json a = Answer(code::kOk);
    a["version"] = s.Text(0);
    a["url"] = base + "/files/" + s.Text(1);
    a["sha256"] = nqx::text::ToHex(s.Blob(2));
    return a;
}

Json CloudService::HeartBeat(const Json& r) {
    // Undecodable hex is taken as no records. Each record is 12 bytes, a 32-bit event then a
    // 64-bit time, little-endian; 24 bytes give two upload rows, and the event is stored as a
    // signed 32-bit value.
    const auto actions = nqx::text::FromHex(TextField(r, "actions")).value_or(std::vector<uint8_t>());
    if (actions.size() % 12 != 0) return Answer(code::kBadRequest);
    ByteReader in(actions);
    while (!in.empty()) {
        uint32_t event = 0;
        uint64_t at = 0;
        in.ReadU32Le(&event);
        in.ReadU64Le(&at);
        db_.Run(
            "INSERT INTO uploads(mcode, version, event, at, received) VALUES(?, ?, ?, ?, ?)",
            {TextField(r, "mcode"), TextField(r, "version"), int64_t(int32_t(event)), int64_t(at), Now()});
    }
    return Answer(code::kOk);
}

Json CloudService::FirmwareList(const Json& r, const std::string& base) {
    auto s = db_.Prepare(
        "SELECT r.version, r.date, r.notes, r.file, f.sha256 FROM releases r JOIN files f ON f.name = r.file "
        "WHERE r.kind = 'firmware' AND r.generation = ?");
    // The model string picks the firmware generation whose release is offered.
    s.Bind(1, int64_t(nqx::proto::GenerationOfModel(std::string_view(TextField(r, "model")))));
    if (!s.Step()) return Answer(code::kNoData);
    Json a = Answer(code::kOk);
    a["version"] = s.Text(0);
    a["date"] = s.Text(1);
    a["notes"] = s.Text(2);
    a["url"] = base + "/files/" + s.Text(3);
    a["sha256"] = nqx::text::ToHex(s.Blob(4));
    return a;
}

Json CloudService::Feedback(const Json& r) {
    // Feedback fields are stored as given, with the time received.
    db_.Run(
        "INSERT INTO feedback(serial, client_version, firmware, extra, site, browser, system, os_name, "
        "received) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {TextField(r, "serial"), TextField(r, "clientVersion"), TextField(r, "firmware"),
         TextField(r, "extra"), TextField(r, "site"), TextField(r, "browser"), TextField(r, "system"),
         TextField(r, "osName"), Now()});
    return Answer(code::kOk);
}

Json CloudService::ResetTime(const Json& r) {
    const std::string serial = SerialField(r), resetCode = TextField(r, "resetCode");
    // Only a bound token gets clock reset data.
    if (!BoundAccount(serial)) return Answer(code::kNoBinding);
    // The reset code must be exactly eight digits; the sealed body is those 8 bytes and the time
    // as 4 little-endian bytes, 12 in all.
    if (resetCode.size() != 8 || !std::all_of(resetCode.begin(), resetCode.end(), ::isdigit))
        return Answer(code::kWrongCode);
    ByteWriter w;
    w.WriteBytes(resetCode.data(), resetCode.size());
    w.WriteU32Le(uint32_t(Now()));
    return Sealed(serial, TokenDataKind::kClockReset, w.Take());
}

Json CloudService::Login(const Json& r) {
    const std::string client = TextField(r, "mcode");
    auto account = FindAccount(TextField(r, "account"));
    const std::string key = AccountKey(account);
    // A rejected picture costs the picture but adds no failure; an unknown account is answered as
    // a wrong password, with the failure counted like one.
    if (!PictureAccepted(client, "login", TextField(r, "picture"), key))
        return Counted(client, "login", key, false, code::kWrongCode);
    if (!account) return Counted(client, "login", key, true, code::kWrongPassword);
    if (const uint32_t c = CheckPassword(*account, TextField(r, "password"), code::kWrongPassword))
        return Counted(client, "login", key, true, c);
    ClearFailures(client, "login", key);
    // The owner's login lifts the locks that wrong check codes put on the account and this machine.
    guard_.ForgetAll(key);
    guard_.ForgetAll(CodeGuard::MachineKey(client));
    // Success builds its answer through Counted with nothing counted, so errorCount reports the
    // counts just cleared.
    return Counted(client, "login", key, false, code::kOk);
}

Json CloudService::AccountInfo(const Json& r) {
    auto account = FindAccount(TextField(r, "account"));
    if (!account) return Answer(code::kNoAccount);
    Json a = Answer(code::kOk);
    a["email"] = account->email;
    a["mobile"] = account->mobile;
    return a;
}

// Refusals in order: malformed request, sign-up for an existing account or another purpose for a
// missing one, guard lock, resend wait; only then is a code drawn, stored, queued in outbox and,
// when configured, appended to the outbox file.
Json CloudService::SendCode(const Json& r) {
    const std::string email = Lower(TextField(r, "email")), mobile = TextField(r, "mobile"),
                      purpose = TextField(r, "purpose");
    // One address, of the kind the caller names; the code goes to the account's own address.
    if (email.empty() == mobile.empty() || (!email.empty() && !IsEmail(email)) ||
        (!mobile.empty() && !IsMobile(mobile)) || !nqx::cloud::IsPurpose(purpose))
        return Answer(code::kBadRequest);
    const std::string account = mobile.empty() ? email : mobile;
    const auto found = FindAccount(account);
    if (purpose == "register" && found) return Answer(code::kRegistered);
    if (purpose != "register" && !found) return Answer(code::kNoAccount);
    // A sign-up code goes to the address given; otherwise to the account's address of the kind the
    // caller named.
    const std::string target = !found ? account : mobile.empty() ? found->email : found->mobile;
    if (target.empty()) return Answer(code::kNoAccount);
    const std::string key = CodeKey(account, purpose);
    const int64_t now = Now();
    // No new codes while wrong guesses keep this account's codes of this purpose locked.
    if (const int64_t locked = guard_.LockedFor(key, purpose, now)) {
        Json a = Answer(code::kLocked);
        // The wait reported is capped at the guard's lock length.
        a["wait"] = std::min<int64_t>(locked, CodeGuard::kLockSeconds);
        return a;
    }
    auto s = db_.Prepare("SELECT sent_at FROM codes WHERE key = ? AND purpose = ?");
    s.Bind(1, key).Bind(2, purpose);
    // A code for this key and purpose sent less than resendWait ago blocks a new one; with a
    // 60-second wait and a code sent 20 seconds ago, wait is 40.
    if (s.Step() && now - s.Int(0) < options_.resendWait.count()) {
        Json a = Answer(code::kSendRefused);
        a["wait"] = options_.resendWait.count() - (now - s.Int(0));
        return a;
    }
    // Six digits, 100000 to 999999.
    std::string sent = std::to_string(100000 + random_() % 900000);
    // A new code replaces the old one in the key and purpose slot and zeroes its wrong count, so
    // the old code stops working.
    db_.Run(
        "INSERT INTO codes(key, purpose, code, expires, sent_at) VALUES(?, ?, ?, ?, ?) "
        "ON CONFLICT(key, purpose) DO UPDATE SET code = excluded.code, expires = excluded.expires, "
        "sent_at = excluded.sent_at, wrong = 0",
        {key, purpose, sent, now + options_.codeLifetime.count(), now});
    // Each code sent is also kept in the outbox table, which Outbox lists.
    db_.Run("INSERT INTO outbox(target, purpose, code, sent_at) VALUES(?, ?, ?, ?)",
            {target, purpose, sent, now});
    if (!options_.outboxFile.empty()) {
        // Check codes: for the user running the service only.
        const std::string line = target + ' ' + purpose + ' ' + sent + '\n';
        // One line appended per code; the write's result is not used.
        if (const int fd = OpenOwnerOnly(options_.outboxFile, O_WRONLY | O_APPEND); fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    Json a = Answer(code::kOk);
    // wait tells the client how long before it may ask again.
    a["wait"] = options_.resendWait.count();
    return a;
}

Json CloudService::CheckCode(const Json& r) {
    // No client is passed and the code is not consumed, so the operation that acts on it can still
    // check and use it.
    const std::string account = TextField(r, "account"), purpose = TextField(r, "purpose");
    // Locked or wrong answer alike: the client knows only "wrong or expired" here.
    return Answer(CodeMatches(CodeKey(account, purpose), purpose, TextField(r, "code"), {}, false) ==
                          CodeCheck::kRight
                      ? code::kOk
                      : code::kWrongCode);
}

Json CloudService::PicCaptcha(const Json& r) {
    const uint32_t width = uint32_t(NumberField(r, "width")), height = uint32_t(NumberField(r, "height"));
    // The text is drawn before the size is checked; a size out of bounds stores nothing and is
    // refused.
    const std::string text = MakeCaptchaText(random_);
    auto png = RenderCaptchaPng(text, width, height, random_);
    if (png.empty()) return Answer(code::kBadRequest);
    // A new picture replaces the previous text for this machine code and purpose.
    db_.Run(
        "INSERT INTO captchas VALUES(?, ?, ?) ON CONFLICT(client, purpose) DO UPDATE SET text = "
        "excluded.text",
        {TextField(r, "mcode"), TextField(r, "purpose"), text});
    Json a = Answer(code::kOk);
    a["png"] = nqx::text::ToHex(png);
    return a;
}

// Refusals in order: picture, serial, account, password, a binding held by another account, then
// the binding code when the token is unbound.
Json CloudService::BindDevice(const Json& r) {
    const std::string client = TextField(r, "mcode"), serial = SerialField(r),
                      accountText = TextField(r, "account");
    auto account = FindAccount(accountText);
    const std::string key = AccountKey(account);
    // Every refusal here counts for the machine and the account.
    auto refuse = [&](uint32_t c) { return Counted(client, "bind", key, true, c); };
    if (!PictureAccepted(client, "bind", TextField(r, "picture"), key)) return refuse(code::kWrongCode);
    if (!IsTokenSerial(serial)) return refuse(code::kUnknownToken);
    if (!account) return refuse(code::kRefused);
    if (const uint32_t c = CheckPassword(*account, TextField(r, "password"), code::kRefused))
        return refuse(c);
    // A token already bound to this account needs no code and receives its existing user key
    // again; bound to another account, it is refused.
    if (auto bound = BoundAccount(serial)) {
        if (*bound != account->id) return refuse(code::kBoundElsewhere);
    } else {
        // The binding code is consumed here, so it makes one binding.
        if (const uint32_t c = BindCodeRefusal(accountText, TextField(r, "code"), client, true))
            return refuse(c);
        // The bind token handed out for this binding before it was made stays the binding's.
        auto pending = db_.Prepare(
            "SELECT bind_token FROM pending_tokens WHERE serial = ? AND account_id = ? "
            "AND expires >= ?");
        pending.Bind(1, serial).Bind(2, account->id).Bind(3, Now());
        // An unexpired pending token for this serial and account is reused, otherwise a fresh one
        // is drawn; every pending token of the serial, for any account, is then deleted.
        const std::vector<uint8_t> bindToken =
            pending.Step() ? pending.Blob(0) : RandomBytes(kBindTokenBytes);
        db_.Run("DELETE FROM pending_tokens WHERE serial = ?", {serial});
        db_.Run("INSERT INTO bindings VALUES(?, ?, ?, ?, ?)",
                {serial, account->id, bindToken, RandomBytes(kUserKeyBytes), Now()});
    }
    ClearFailures(client, "bind", key);
    GrantUserKey(serial, client);
    auto userKey = db_.Prepare("SELECT user_key FROM bindings WHERE serial = ?");
    userKey.Bind(1, serial);
    // The row exists now, either found above or just inserted.
    userKey.Step();
    Json a = Sealed(serial, TokenDataKind::kUserKey, userKey.Blob(0));
    a["errorCount"] = 0;
    return a;
}

// Hands out the bind token: the binding's own when the token is bound to this account, otherwise a
// pending one kept until BindDevice makes the binding.
Json CloudService::BindToken(const Json& r) {
    const std::string client = TextField(r, "mcode"), serial = SerialField(r),
                      accountText = TextField(r, "account"), code = TextField(r, "code");
    auto account = FindAccount(accountText);
    const std::string key = AccountKey(account);
    // Every password checked here counts toward the account's captcha and lock like a login.
    auto refuse = [&](uint32_t c) {
        // Only the code is passed on; the errorCount that Counted adds is dropped.
        return Answer(Counted(client, "bind", key, true, c)["code"].get<uint32_t>());
    };
    // A malformed serial is refused before anything is counted.
    if (!IsTokenSerial(serial)) return Answer(code::kUnknownToken);
    // This operation carries no picture. While a picture captcha is due for the binding or for the
    // account's login (wrong passwords tried there must not go on here) it looks at the password
    // only for a caller holding the account's binding code, sent to the owner's address; to anyone
    // else every password, right or wrong, gets the same answer.
    const auto captchaDue = [&](const char* purpose) {
        return CaptchaFailures(client, purpose, key) >= int64_t(nqx::cloud::kCaptchaAfterFailures);
    };
    bool codeProven = false;
    // The code is checked without consuming it, so BindDevice can still use it.
    if (captchaDue("bind") || captchaDue("login")) {
        if (const uint32_t c = BindCodeRefusal(accountText, code, client, false)) return refuse(c);
        codeProven = true;
    }
    if (!account) return refuse(code::kAuthFailed);
    if (const uint32_t c = CheckPassword(*account, TextField(r, "password"), code::kAuthFailed))
        return refuse(c);
    auto s = db_.Prepare("SELECT account_id, bind_token FROM bindings WHERE serial = ?");
    s.Bind(1, serial);
    std::vector<uint8_t> bindToken;
    const bool bound = s.Step();
    if (bound) {
        if (s.Int(0) != account->id) return refuse(code::kBoundElsewhere);
        bindToken = s.Blob(1);
    } else {
        // Not bound yet: the account's binding code, sent to its own address, proves the binding
        // being made; the token issued now becomes the binding's when it is made.
        if (!codeProven)
            if (const uint32_t c = BindCodeRefusal(accountText, code, client, false)) return refuse(c);
        auto p = db_.Prepare("SELECT bind_token FROM pending_tokens WHERE serial = ? AND account_id = ?");
        p.Bind(1, serial).Bind(2, account->id);
        // An existing pending token for this serial and account is reused whatever its expiry, and
        // the expiry moves to now plus the code lifetime.
        bindToken = p.Step() ? p.Blob(0) : RandomBytes(kBindTokenBytes);
        db_.Run(
            "INSERT INTO pending_tokens VALUES(?, ?, ?, ?) ON CONFLICT(serial, account_id) DO UPDATE SET "
            "expires = excluded.expires",
            {serial, account->id, bindToken, Now() + options_.codeLifetime.count()});
    }
    // Only the account's binding count is cleared; the machine's stays.
    SetFailures(key, "bind", 0);
    // A user key grant follows only for a token already bound; an unbound one gets just the
    // pending bind token.
    if (bound) GrantUserKey(serial, client);
    Json a = Answer(code::kOk);
    a["bindToken"] = nqx::text::ToHex(bindToken);
    return a;
}

Json CloudService::UserKey(const Json& r) {
    const std::string serial = SerialField(r);
    auto s = db_.Prepare("SELECT user_key FROM bindings WHERE serial = ?");
    s.Bind(1, serial);
    // A token with no binding is answered kNoBinding before the grant is looked at.
    if (!s.Step()) return Answer(code::kNoBinding);
    // Only to the caller that proved the bound account for this token a short while ago.
    auto g = db_.Prepare("SELECT 1 FROM key_grants WHERE serial = ? AND mcode = ? AND expires >= ?");
    g.Bind(1, serial).Bind(2, TextField(r, "mcode")).Bind(3, Now());
    // Without a live grant for this serial and machine code the answer is kAuthFailed, even though
    // a binding exists.
    if (!g.Step()) return Answer(code::kAuthFailed);
    return Sealed(serial, TokenDataKind::kUserKey, s.Blob(0));
}

Json CloudService::ShieldAuth(const Json& r) {
    const std::string client = TextField(r, "mcode"), purpose = TextField(r, "purpose");
    // Only the unlock purpose is served; its failures, captcha and code share that purpose.
    if (purpose != "unlock") return Answer(code::kBadRequest);
    const std::string accountText = TextField(r, "account");
    auto account = FindAccount(accountText);
    const std::string key = AccountKey(account);
    auto refuse = [&](uint32_t c) { return Counted(client, purpose, key, true, c); };
    if (!PictureAccepted(client, purpose, TextField(r, "picture"), key)) return refuse(code::kWrongCode);
    if (!account) return refuse(code::kAuthFailed);
    // A token of another account (or of none) is refused as not opened by this account.
    const auto bound = BoundAccount(SerialField(r));
    if (!bound || *bound != account->id) return refuse(code::kAuthFailed);
    // The unlock code is checked without being consumed, so EmergencyCode or ResetFactory can
    // still use it.
    if (CodeMatches(CodeKey(accountText, purpose), purpose, TextField(r, "code"), client, false) !=
        CodeCheck::kRight)
        return refuse(code::kWrongCode);
    ClearFailures(client, purpose, key);
    Json a = Answer(code::kOk);
    a["errorCount"] = 0;
    return a;
}

// No captcha and no failure counting here; an empty emergency code is refused before the check
// code is looked at, and a right check code is consumed.
Json CloudService::EmergencyCode(const Json& r) {
    const std::string serial = SerialField(r), accountText = TextField(r, "account");
    auto account = FindAccount(accountText);
    const auto bound = BoundAccount(serial);
    if (!account || !bound || *bound != account->id) return Answer(code::kAuthFailed);
    const std::string em = nqx::vcloud::EmergencyCode(options_.issuerKey, serial, TextField(r, "challenge"));
    if (em.empty()) return Answer(code::kAuthFailed);
    if (CodeMatches(CodeKey(accountText, "unlock"), "unlock", TextField(r, "code"), TextField(r, "mcode"),
                    true) != CodeCheck::kRight)
        return Answer(code::kWrongCode);
    Json a = Answer(code::kOk);
    a["emergencyCode"] = em;
    return a;
}

Json CloudService::ResetFactory(const Json& r) {
    const std::string client = TextField(r, "mcode"), serial = SerialField(r),
                      accountText = TextField(r, "account");
    auto account = FindAccount(accountText);
    const std::string key = AccountKey(account);
    auto refuse = [&](uint32_t c) { return Counted(client, "unlock", key, true, c); };
    if (!PictureAccepted(client, "unlock", TextField(r, "picture"), key)) return refuse(code::kWrongCode);
    if (!account) return refuse(code::kWrongPassword);
    if (const uint32_t c = CheckPassword(*account, TextField(r, "password"), code::kWrongPassword))
        return refuse(c);
    const auto bound = BoundAccount(serial);
    // The binding is checked after the password, so an unbound token or one of another account
    // counts as a failure too.
    if (!bound) return refuse(code::kNoBinding);
    if (*bound != account->id) return refuse(code::kNotBoundToAccount);
    // Wrong code and guard lock get different answers here, and both count as failures.
    switch (CodeMatches(CodeKey(accountText, "unlock"), "unlock", TextField(r, "code"), client, true)) {
        case CodeCheck::kRight:
            break;
        case CodeCheck::kWrong:
            return refuse(code::kWrongCode);
        case CodeCheck::kLocked:
            return refuse(code::kLocked);
    }
    ClearFailures(client, "unlock", key);
    // The token forgets its user key with the reset; the binding stays, with a fresh bind token and
    // user key for the token to take again.
    db_.Run("UPDATE bindings SET bind_token = ?, user_key = ? WHERE serial = ?",
            {RandomBytes(kBindTokenBytes), RandomBytes(kUserKeyBytes), serial});
    // The grant lets this machine fetch the new user key through UserKey.
    GrantUserKey(serial, client);
    // The sealed factory-reset data carries an empty body.
    Json a = Sealed(serial, TokenDataKind::kFactoryReset, {});
    a["errorCount"] = 0;
    return a;
}

Json CloudService::Register(const Json& r, bool mobile) {
    // Email addresses are lowercased before the checks, so the account, the code key and the
    // stored row agree.
    const std::string account = mobile ? TextField(r, "account") : Lower(TextField(r, "account"));
    const std::string password = TextField(r, "password");
    if (mobile ? !IsMobile(account) : !IsEmail(account)) return Answer(code::kBadRequest);
    if (FindAccount(account)) return Answer(code::kRegistered);
    if (!IsValidNewPassword(password)) return Answer(code::kBadRequest);
    // Refusals in order: malformed address, existing account, weak password, then the sign-up
    // code, which is consumed on success.
    if (CodeMatches(CodeKey(account, "register"), "register", TextField(r, "code"), TextField(r, "mcode"),
                    true) != CodeCheck::kRight)
        return Answer(code::kWrongCode);
    const auto salt = RandomBytes(16);
    // The column of the other address kind is stored as NULL.
    db_.Run("INSERT INTO accounts(mobile, email, salt, hash) VALUES(?, ?, ?, ?)",
            {mobile ? SqlValue(account) : SqlValue(nullptr), mobile ? SqlValue(nullptr) : SqlValue(account),
             salt, HashPassword(password, salt)});
    // The code just proved the address; it may bind a token to the new account once, as a
    // binding code sent to it would (sign-up binds in the same step). It blocks no resend.
    db_.Run("INSERT INTO codes(key, purpose, code, expires, sent_at) VALUES(?, 'bind', ?, ?, 0)",
            {CodeKey(account, "bind"), TextField(r, "code"), Now() + options_.codeLifetime.count()});
    return Answer(code::kOk);
}

Json CloudService::ResetPassword(const Json& r) {
    const std::string accountText = TextField(r, "account"), password = TextField(r, "password");
    auto account = FindAccount(accountText);
    if (!account) return Answer(code::kNoAccount);
    // Refusals in order: unknown account, weak password, then the reset code, consumed on success.
    if (!IsValidNewPassword(password)) return Answer(code::kBadRequest);
    if (CodeMatches(CodeKey(accountText, "reset"), "reset", TextField(r, "code"), TextField(r, "mcode"),
                    true) != CodeCheck::kRight)
        return Answer(code::kWrongCode);
    // Only kLocked is lifted by the update below; any other refusal status stays.
    const auto salt = RandomBytes(16);
    // A new password also lifts the lock that wrong passwords put on the account.
    db_.Run(
        "UPDATE accounts SET salt = ?, hash = ?, wrong_passwords = 0, "
        "status = CASE status WHEN ? THEN 0 ELSE status END WHERE id = ?",
        {salt, HashPassword(password, salt), int64_t(code::kLocked), account->id});
    // The owner proved the address: the account's own failure counts start again.
    db_.Run("DELETE FROM failures WHERE client = ?", {AccountKey(account)});
    return Answer(code::kOk);
}

Json CloudService::Recommended(const Json&, const std::string& base) {
    auto s = db_.Prepare("SELECT version, file FROM releases WHERE kind = 'sites'");
    if (!s.Step()) return Answer(code::kNoData);
    Json a = Answer(code::kOk);
    // The version is stored as text and given back as a number.
    a["version"] = uint64_t(std::stoll(s.Text(0)));
    a["url"] = base + "/files/" + s.Text(1);
    return a;
}

std::shared_ptr<const std::vector<uint8_t>> CloudService::File(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Files are cached by name after the first read and not refreshed, so later changes to the
    // table are not seen through here.
    if (auto it = files_.find(name); it != files_.end()) return it->second;
    auto s = db_.Prepare("SELECT data FROM files WHERE name = ?");
    s.Bind(1, name);
    if (!s.Step()) return nullptr;
    auto data = std::make_shared<const std::vector<uint8_t>>(s.Blob(0));
    files_.emplace(name, data);
    return data;
}

std::vector<OutboxEntry> CloudService::Outbox() {
    std::lock_guard lock(mutex_);
    std::vector<OutboxEntry> out;
    // In the order the codes were written.
    auto s = db_.Prepare("SELECT id, target, purpose, code, sent_at FROM outbox ORDER BY id");
    while (s.Step()) out.push_back({s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4)});
    return out;
}

void CloudService::SetResendWait(std::chrono::seconds wait) {
    std::lock_guard lock(mutex_);
    options_.resendWait = wait;
}

// Row counts of six tables, then each binding with the account's mobile or, lacking one, its
// email.
std::string CloudService::Summary() {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    for (const char* table : {"accounts", "bindings", "outbox", "uploads", "feedback", "files"}) {
        auto s = db_.Prepare(std::string("SELECT COUNT(*) FROM ") + table);
        s.Step();
        out << table << ' ' << s.Int(0) << '\n';
    }
    auto s = db_.Prepare(
        "SELECT serial, COALESCE(a.mobile, a.email) FROM bindings b JOIN accounts a ON a.id = b.account_id");
    while (s.Step()) out << "bound " << s.Text(0) << ' ' << s.Text(1) << '\n';
    return out.str();
}

}  // namespace nqx::vcloud
