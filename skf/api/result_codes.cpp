/*
 * Turns one command's outcome into an interface result code: an answered command is judged by its
 * status word alone, and every other outcome is looked up in a small table.
 */
#include "result_codes.h"

namespace nqx::skf {
namespace {

struct StatusRow {
    ApduStatus status;
    uint32_t result;
};

constexpr StatusRow kStatusTable[] = {
    {ApduStatus::kNoAnswer, SAR_FAIL},
    {ApduStatus::kNotSendable, SAR_INDATALENERR},
    {ApduStatus::kUnknownDevice, SAR_INVALIDHANDLEERR},
};

constexpr uint16_t kSwOk = 0x9000;

}  // namespace

uint32_t ResultOf(const ApduReply& reply) {
    // The reply's data plays no part here. For example, status word 6A82 gives 0x0A006A82, and 90
    // 00 gives SAR_OK.
    if (reply.status == ApduStatus::kAnswered) return reply.sw == kSwOk ? SAR_OK : kStatusBase | reply.sw;
    for (const StatusRow& row : kStatusTable)
        if (row.status == reply.status) return row.result;
    return SAR_FAIL;
}

}  // namespace nqx::skf
