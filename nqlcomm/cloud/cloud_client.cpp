/*
 * Sends protocol calls and downloads for the process-wide client. Call copies the server under the
 * mutex, checks the request against the operation table, serializes it into wiped memory, posts it
 * through HttpClient and parses the answer, marking trace steps between. Download streams pieces
 * to the caller's sink, hashing them when NoteDigest recorded a SHA-256 for that address, and
 * fails when the final hash differs. The mutex guards only the server, machine code and digests;
 * HTTP runs outside it.
 */
#include "cloud/cloud_client.h"

#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <new>

#include "base/wiping_allocator.h"
#include "cloud/call_trace.h"

namespace nqlcomm::cloud {
namespace {

// SHA-256 over the pieces of a download, through the system's provider.
class Sha256 {
public:
    Sha256() {
        // ok_ stays false when the provider or the hash object cannot be made, so Add does nothing
        // and Finish returns nullopt.
        if (BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            ok_ = BCRYPT_SUCCESS(::BCryptCreateHash(alg_, &hash_, nullptr, 0, nullptr, 0, 0));
    }
    ~Sha256() {
        if (hash_) ::BCryptDestroyHash(hash_);
        if (alg_) ::BCryptCloseAlgorithmProvider(alg_, 0);
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(std::span<const uint8_t> bytes) {
        // Once a piece fails to hash, later pieces are skipped and the failure reaches Finish.
        ok_ = ok_ && BCRYPT_SUCCESS(
                         ::BCryptHashData(hash_, const_cast<PUCHAR>(bytes.data()), ULONG(bytes.size()), 0));
    }
    std::optional<std::vector<uint8_t>> Finish() {
        std::vector<uint8_t> out(32);
        if (!ok_ || !BCRYPT_SUCCESS(::BCryptFinishHash(hash_, out.data(), ULONG(out.size()), 0)))
            return std::nullopt;
        return out;
    }

private:
    BCRYPT_ALG_HANDLE alg_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    bool ok_ = false;
};

// The request as JSON text in memory that is wiped. json::dump grows its text by appending, and
// each buffer it outgrows would go back holding the passwords and check codes written so far; its
// serializer passes every string through a buffer of its own, wiped here once it is done.
nqx::WipedString JsonText(const nlohmann::json& request) {
    using Serializer = nlohmann::detail::serializer<nlohmann::json>;
    nqx::WipedString text;
    struct Room {
        alignas(Serializer) unsigned char bytes[sizeof(Serializer)];
        Serializer* serializer = nullptr;
        // Also runs on unwinding, so the serializer is destroyed and its storage zeroed even when
        // dump throws.
        ~Room() {
            if (serializer) serializer->~Serializer();
            nqx::WipeBytes(bytes, sizeof bytes);
        }
    } room;
    room.serializer =
        new (room.bytes) Serializer(nlohmann::detail::output_adapter<char, nqx::WipedString>(text), ' ',
                                    nlohmann::json::error_handler_t::replace);
    room.serializer->dump(request, false, false, 0);
    return text;
}

// Cancellation, no connection and any unlisted value all map to kNoConnection.
uint32_t CodeOf(HttpResult r) {
    switch (r) {
        case HttpResult::kOk:
            return code::kOk;
        case HttpResult::kRefused:
            return code::kBadRequest;
        case HttpResult::kTooLarge:
            return code::kBadAnswer;
        case HttpResult::kSinkFailed:
            return code::kFileFailed;
        case HttpResult::kNoConnection:
        case HttpResult::kCancelled:
            break;
    }
    return code::kNoConnection;
}

}  // namespace

CloudClient& CloudClient::Instance() {
    static CloudClient client;
    return client;
}

bool CloudClient::SetServer(std::string_view address) {
    auto parsed = ParseServerAddress(address);
    if (parsed) {
        // Calls go below the server's path: "<path>/api/<operation>".
        while (parsed->path.size() > 1 && parsed->path.back() == '/') parsed->path.pop_back();
        if (parsed->path == "/") parsed->path.clear();
    }
    std::lock_guard lock(mutex_);
    // A failed parse clears the server, so later calls return kNoConnection until a valid address
    // is set.
    server_ = parsed;
    return parsed.has_value();
}

void CloudClient::NoteMachineCode(const std::string& code) {
    if (code.empty()) return;
    std::lock_guard lock(mutex_);
    machineCode_ = code;
}

std::string CloudClient::MachineCode() {
    std::lock_guard lock(mutex_);
    return machineCode_;
}

void CloudClient::NoteDigest(const std::string& address, std::vector<uint8_t> sha256) {
    if (sha256.size() != 32) return;
    std::lock_guard lock(mutex_);
    // At 65 entries the whole map is dropped, not trimmed, so a file announced earlier is then
    // downloaded with no digest to match.
    if (digests_.size() > 64) digests_.clear();  // a handful of announced files at a time
    digests_[address] = std::move(sha256);
}

uint32_t CloudClient::Call(Op op, const nlohmann::json& request, Answer* answer) {
    BeginCallTrace();
    const struct EndTrace {
        ~EndTrace() { EndCallTrace(); }
    } endTrace;
    *answer = Answer{};
    std::optional<ServerAddress> to;
    {
        std::lock_guard lock(mutex_);
        to = server_;
    }
    if (!to) return code::kNoConnection;
    // A true result from CheckFields means the request does not fit the operation's fields.
    if (CheckFields(OperationOf(op).request, request, true)) return answer->code = code::kBadRequest;
    to->path += std::string(kApiPrefix) + std::string(OperationOf(op).path);
    // The request carries passwords and check codes.
    nqx::WipedString sent = JsonText(request);
    MarkCallStep(CallStep::kEncode);
    std::string body;
    const HttpResult r = http_.PostJson(*to, sent, kMaxAnswerBytes, &body);
    // HttpClient holds its own copy in the request state, so this one can be wiped once the post
    // returns.
    nqx::WipeText(sent);
    MarkCallStep(CallStep::kClose);
    if (r != HttpResult::kOk) return answer->code = CodeOf(r);
    auto parsed = ParseAnswer(op, body);
    MarkCallStep(CallStep::kDecode);
    if (!parsed) return answer->code = code::kBadAnswer;
    *answer = std::move(*parsed);
    return answer->code;
}

uint32_t CloudClient::Download(std::string_view address, uint64_t maxBytes, const HttpClient::Sink& sink,
                               const HttpClient::Progress& progress) {
    const auto from = ParseServerAddress(address);
    if (!from) return code::kBadRequest;
    std::optional<std::vector<uint8_t>> expected;
    {
        std::lock_guard lock(mutex_);
        if (auto it = digests_.find(std::string(address)); it != digests_.end()) expected = it->second;
    }
    Sha256 digest;
    const HttpResult r = http_.Get(
        *from, maxBytes,
        [&](std::span<const uint8_t> piece) {
            // Every piece still goes to the sink before the final check, so the sink may have
            // stored data that then ends in kBadAnswer.
            if (expected) digest.Add(piece);
            return sink(piece);
        },
        progress);
    if (r != HttpResult::kOk) return CodeOf(r);
    // A hash that could not be finished also counts as a mismatch.
    if (expected && digest.Finish() != expected) return code::kBadAnswer;
    return code::kOk;
}

}  // namespace nqlcomm::cloud
