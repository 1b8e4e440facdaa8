// The site store's browser-helper operations, over the shared registration key set.
#include <windows.h>

#include "bho_builds.h"
#include "bho_key_set.h"
#include "files/program_folder.h"
#include "site_store.h"

// An unresolved module folder gives the empty path instead of the bare relative name.
std::wstring CSiteStore::GetClientFilePath(const std::wstring& relative) {
    const std::wstring folder = nqx::files::ModuleFolder();
    return folder.empty() ? std::wstring() : folder + relative;
}

bool CSiteStore::AreBhoBuildsPresent() {
    return nqx::bho::AreBhoBuildsPresent(nqx::files::ModuleFolder());
}

// TRUE is the fail-if-exists flag: an existing target makes CopyFileW fail, and this returns
// false.
bool CSiteStore::CopyFileIfMissing(const std::wstring& source, const std::wstring& target) {
    return ::CopyFileW(source.c_str(), target.c_str(), TRUE) != FALSE;
}

// The registry keys are read only when the builds are present.
bool CSiteStore::IsBhoRegistered() {
    return AreBhoBuildsPresent() &&
           nqx::bho::CheckBhoKeys(nqx::bho::SystemRegistry(), nqx::bho::IsSixtyFourBitWindows());
}

bool CSiteStore::RegisterBho() {
    return nqx::bho::WriteBhoKeys(nqx::bho::SystemRegistry(), nqx::files::ModuleFolder(),
                                  nqx::bho::IsSixtyFourBitWindows());
}
