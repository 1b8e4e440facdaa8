// What the person is told about an import: in the settings window when it is staged, and at the
// start that applies it.
#pragma once

#include <string>

#include "zip/data_import.h"
#include "zip/zip_utilities.h"

namespace nqx::client {

// A staging that failed with error; whether an import was staged before and is staged now.
std::wstring StageFailureText(ZipError error, bool stagedBefore, bool stagedNow);

// The start's message for an apply that did not go through; empty for kNone and kApplied.
std::wstring ApplyOutcomeText(StagedImport result, const ApplyReport& report);

}  // namespace nqx::client
