// The service's reading of a call: the path names an operation of the table, the body is a JSON
// object of exactly its request fields. Anything else is refused with a 4xx status and a reason.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "protocol/cloud_protocol.h"

namespace nqx::vcloud {

struct ParsedRequest {
    const nqx::cloud::Operation* op;
    nlohmann::json body;
};

struct RequestError {
    int status;  // 400, 404 or 413
    std::string reason;
};

std::variant<ParsedRequest, RequestError> ParseRequest(std::string_view path, std::string_view body);

// The JSON that answers a refused request.
std::string ErrorBody(const RequestError& error);

}  // namespace nqx::vcloud
