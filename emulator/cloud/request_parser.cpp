#include "request_parser.h"

namespace nqx::vcloud {

std::variant<ParsedRequest, RequestError> ParseRequest(std::string_view path, std::string_view body) {
    using namespace nqx::cloud;
    if (!path.starts_with(kApiPrefix)) return RequestError{404, "no such operation"};
    const Operation* op = FindOperation(path.substr(kApiPrefix.size()));
    if (!op) return RequestError{404, "no such operation"};
    if (body.size() > kMaxRequestBytes) return RequestError{413, "request too large"};
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) return RequestError{400, "malformed JSON"};
    if (auto problem = CheckFields(op->request, json, true)) return RequestError{400, *problem};
    return ParsedRequest{op, std::move(json)};
}

std::string ErrorBody(const RequestError& error) {
    return nlohmann::json{{"code", nqx::cloud::code::kBadRequest}, {"error", error.reason}}.dump();
}

}  // namespace nqx::vcloud
