// The virtual cloud service's operations on its SQLite state: accounts, check codes and their
// outbox, picture captchas and failure counters, bindings, bind tokens, data sealed for tokens,
// releases and downloads, uploads and feedback. Transport-free: the HTTP front hands it checked
// requests (cloud_protocol.h) and sends back what it answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/cloud_protocol.h"
#include "code_guard.h"
#include "protocol/maker_signature.h"
#include "sqlite_db.h"
#include "token_data.h"

namespace nqx::vcloud {

struct ServiceOptions {
    std::string statePath;  // the SQLite file
    uint64_t seed = 0;      // 0: from the system's random source
    // The same issuer key as the virtual token's (BookOptions), and the firmware signing seed
    // whose public half the token holds.
    nqx::vtoken::book::IssuerKey issuerKey{'N', 'Q', 'X', ' ', 'i', 's', 's', 'u',
                                           'e', 'r', ' ', 'k', 'e', 'y', '0', '1'};
    nqx::proto::MakerSigningSeed firmwareSeed{'N', 'Q', 'X', ' ', 'e', 'm', 'u', 'l', 'a', 't', 'o',
                                              'r', ' ', 'f', 'i', 'r', 'm', 'w', 'a', 'r', 'e', ' ',
                                              's', 'i', 'g', 'n', 'i', 'n', 'g', ' ', '0', '1'};
    std::chrono::seconds codeLifetime{300};
    std::chrono::seconds resendWait{60};
    size_t installerBytes = 4 * 1024 * 1024;
    std::function<int64_t()> clock;  // seconds since 1970; the system clock when empty
    std::string outboxFile;          // also appends each sent code here when set
    // The client version it offers. Empty: a newer stand-in installer, which no machine can run
    // (for tests of the update path); a client's own version offers nothing to install.
    std::string clientRelease;
    // The shipped recommended-site list, published under a higher version; empty: the one in this
    // source tree (client/res/common/SysRecommend.xml).
    std::string sitesFile;
};

struct OutboxEntry {
    int64_t id;
    std::string target, purpose, code;
    int64_t sentAt;
};

class CloudService {
public:
    explicit CloudService(ServiceOptions options);

    // request has been checked against op's request fields; baseUrl ("http://127.0.0.1:port")
    // prefixes the download addresses the answers give.
    nlohmann::json Handle(nqx::cloud::Op op, const nlohmann::json& request, const std::string& baseUrl);
    // A published file's bytes, or null. Published files never change once seeded: each is read
    // from the database once and then served from memory.
    std::shared_ptr<const std::vector<uint8_t>> File(const std::string& name);

    std::vector<OutboxEntry> Outbox();
    std::string Summary();
    // The wait before another code of the same purpose, from now on.
    void SetResendWait(std::chrono::seconds wait);

private:
    using Json = nlohmann::json;
    struct AccountRow {
        int64_t id = 0;
        std::string mobile, email;
        std::vector<uint8_t> salt, hash;
        int64_t status = 0;
        int64_t wrongPasswords = 0;
    };

    void CreateSchema();
    void SeedReleases();
    void PublishSites();
    int64_t Now() const;
    std::vector<uint8_t> RandomBytes(size_t n);
    std::optional<AccountRow> FindAccount(const std::string& account);
    std::vector<uint8_t> HashPassword(const std::string& password, const std::vector<uint8_t>& salt) const;
    bool PasswordMatches(const AccountRow& a, const std::string& password) const;
    uint32_t AccountRefusal(const AccountRow& a) const;
    std::string CodeKey(const std::string& account, const std::string& purpose);
    enum class CodeCheck { kRight, kWrong, kLocked };
    // A wrong guess counts for the code, for key and for the caller's machine code (client, when the
    // operation carries one); while either is locked no code is looked at. A right one clears key's count.
    CodeCheck CodeMatches(const std::string& key, const std::string& purpose, const std::string& code,
                          const std::string& client, bool consume);
    // 0 for the right binding code, else the refusal the binding operations answer.
    uint32_t BindCodeRefusal(const std::string& account, const std::string& code, const std::string& client,
                             bool consume);
    int64_t Failures(const std::string& client, const std::string& purpose);
    void SetFailures(const std::string& client, const std::string& purpose, int64_t count);
    // The failure counter of an account ("account:<id>"), empty without one.
    static std::string AccountKey(const std::optional<AccountRow>& a);
    // The failures that decide the captcha: the caller's or the account's, whichever is higher.
    int64_t CaptchaFailures(const std::string& client, const std::string& purpose,
                            const std::string& accountKey);
    // An answer with the failure count of purpose, counting this failure when counts is set.
    Json Counted(const std::string& client, const std::string& purpose, const std::string& accountKey,
                 bool counts, uint32_t code);
    void ClearFailures(const std::string& client, const std::string& purpose, const std::string& accountKey);
    // 0, the account's refusal (locked before the password is looked at), or wrong; a wrong
    // password counts toward the account's lock.
    uint32_t CheckPassword(const AccountRow& a, const std::string& password, uint32_t wrong);
    // Entitles the caller's machine to the token's user key for a short while.
    void GrantUserKey(const std::string& serial, const std::string& client);
    // The picture text is due once failures reached the limit; true when it is not due or right.
    bool PictureAccepted(const std::string& client, const std::string& purpose, const std::string& text,
                         const std::string& accountKey);
    std::optional<int64_t> BoundAccount(const std::string& serial);
    Json Sealed(const std::string& serial, nqx::vtoken::book::TokenDataKind kind, std::vector<uint8_t> body);

    // Which handler answers which operation: one entry per operation of the table, in its order
    // (operation_handlers.cpp).
    struct OperationHandler {
        nqx::cloud::Op op;
        Json (*handle)(CloudService& service, const Json& request, const std::string& baseUrl);
    };
    static std::span<const OperationHandler> Handlers();

    Json ClientList(const Json& r, const std::string& base);
    Json HeartBeat(const Json& r);
    Json FirmwareList(const Json& r, const std::string& base);
    Json Feedback(const Json& r);
    Json ActivationData(const Json& r);
    Json BindStatus(const Json& r);
    Json AccountExists(const Json& r);
    Json ErrorTimes(const Json& r);
    Json ResetTime(const Json& r);
    Json ResetFactory(const Json& r);
    Json ShieldAuth(const Json& r);
    Json EmergencyCode(const Json& r);
    Json Login(const Json& r);
    Json AccountInfo(const Json& r);
    Json SendCode(const Json& r);
    Json CheckCode(const Json& r);
    Json PicCaptcha(const Json& r);
    Json BindToken(const Json& r);
    Json UserKey(const Json& r);
    Json BindDevice(const Json& r);
    Json Register(const Json& r, bool mobile);
    Json ResetPassword(const Json& r);
    Json Recommended(const Json& r, const std::string& base);

    ServiceOptions options_;
    std::mutex mutex_;
    Database db_;
    CodeGuard guard_{db_};
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files_;  // guarded by mutex_
    std::mt19937_64 random_;
};

// A token serial as the service accepts it: 16 letters or digits.
bool IsTokenSerial(const std::string& serial);

}  // namespace nqx::vcloud
