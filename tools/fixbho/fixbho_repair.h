// FixBho's work: put the helper object's builds in place, rewrite its registration and report
// the outcome to the waiting client through the repair handshake.
#pragma once

#include <cstdint>
#include <string>

#include "bho_key_set.h"

namespace nqx::fixbho {

struct FixBhoSetup {
    std::wstring folder;  // FixBho's folder (the client's), ending with a backslash
    bho::RegistryBase registry;
    bool sixtyFourBitWindows = true;
};

// Copies the missing builds, writes the key set and reports 1 (written completely) or 2 (a key
// could not be created, or no folder to name the builds by). Returns the status it reported.
int32_t RepairAndReport(const FixBhoSetup& setup);

}  // namespace nqx::fixbho
