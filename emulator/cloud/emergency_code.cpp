#include "emergency_code.h"

namespace nqx::vcloud {

std::string EmergencyCode(const nqx::vtoken::book::IssuerKey& issuer, std::string_view serial,
                          std::string_view challenge) {
    return nqx::vtoken::book::UnlockCode(issuer, serial, challenge);
}

}  // namespace nqx::vcloud
