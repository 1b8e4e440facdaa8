/*
 * Runs FixBho's repair in a fixed order: copy any missing builds into the folder, write the
 * registry key set, then report done or failed through the repair handshake. The same status is
 * returned to the caller.
 */
#include "fixbho_repair.h"

#include "bho_builds.h"
#include "repair_handshake.h"

namespace nqx::fixbho {

int32_t RepairAndReport(const FixBhoSetup& setup) {
    // Its result is not used; only the key writing decides the outcome.
    bho::CopyMissingBhoBuilds(setup.folder);
    const int32_t status = bho::WriteBhoKeys(setup.registry, setup.folder, setup.sixtyFourBitWindows)
                               ? bho::kRepairDone
                               : bho::kRepairFailed;
    // The report's return value is ignored, so the returned status is the same whether or not a
    // client was waiting.
    bho::ReportRepairStatus(status);
    return status;
}

}  // namespace nqx::fixbho
