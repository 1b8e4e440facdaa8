// NQLComm's cloud half: the server set by HTTP_Set_Server, the calls of the protocol table over
// HttpClient, downloads, and what earlier answers taught (the digests of announced files, the
// machine code this installation goes by).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/http_client.h"
#include "cloud/server_address.h"
#include "protocol/cloud_protocol.h"

namespace nqlcomm::cloud {

// The operation table, its answer codes and field readers are the ones the service reads too.
using namespace nqx::cloud;

// Downloads bigger than this are refused before anything is stored.
inline constexpr uint64_t kMaxDownloadBytes = 256ull * 1024 * 1024;
inline constexpr uint64_t kMaxMemoryDownloadBytes = 64ull * 1024 * 1024;

class CloudClient {
public:
    // The one client of the process, behind HTTP_Set_Server.
    static CloudClient& Instance();

    bool SetServer(std::string_view address);
    // Sends request (the operation's fields) and reads the answer. Returns the answer's code, or
    // kNoConnection / kBadAnswer / kBadRequest; *answer holds the checked fields on any code.
    uint32_t Call(Op op, const nlohmann::json& request, Answer* answer);
    // Streams address to sink; an address that an answer announced with a digest must match it.
    uint32_t Download(std::string_view address, uint64_t maxBytes, const HttpClient::Sink& sink,
                      const HttpClient::Progress& progress);
    void Cancel() { http_.Cancel(); }

    // The machine code last handed to a call, for the calls that do not take it.
    void NoteMachineCode(const std::string& code);
    std::string MachineCode();
    void NoteDigest(const std::string& address, std::vector<uint8_t> sha256);

private:
    std::mutex mutex_;
    std::optional<ServerAddress> server_;
    std::string machineCode_;
    std::map<std::string, std::vector<uint8_t>> digests_;
    HttpClient http_;
};

}  // namespace nqlcomm::cloud
