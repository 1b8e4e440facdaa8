// FixBho's logic as a 64-bit program for the handshake tests, writing into a test's own registry
// keys. Started without arguments, like FixBho, so it takes its settings from the environment:
//   NQX_FIXBHO_PEER_REGISTRY  name of the test's key tree (see test_registry.h)
//   NQX_FIXBHO_PEER_UNWRITABLE "1": no key can be created (the repair fails)
//   NQX_FIXBHO_PEER_SQUAT     "1": instead, make the handshake objects first with status 1 and wait
//   NQX_FIXBHO_PEER_HANG      "1": never end, as a FixBho stuck behind a prompt would
#include <windows.h>

#include <string>

#include "bho_builds.h"
#include "files/program_folder.h"
#include "fixbho_repair.h"
#include "repair_handshake.h"
#include "test_registry.h"

namespace {

std::wstring Setting(const wchar_t* name) {
    wchar_t value[512] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, value, 512);
    return n < 512 ? std::wstring(value, n) : std::wstring();
}

int Squat() {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, nqx::bho::kRepairStatusMutexName);
    HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4,
                                          nqx::bho::kRepairStatusMappingName);
    if (!mutex || !mapping) return 1;
    auto* status = static_cast<int32_t*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4));
    if (!status) return 1;
    *status = nqx::bho::kRepairDone;
    ::Sleep(INFINITE);  // ended by the test
    return 0;
}

}  // namespace

int wmain() {
    if (Setting(L"NQX_FIXBHO_PEER_SQUAT") == L"1") return Squat();
    if (Setting(L"NQX_FIXBHO_PEER_HANG") == L"1") ::Sleep(INFINITE);  // ended by the test
    const nqx::bho::test::RegistryBases bases(Setting(L"NQX_FIXBHO_PEER_REGISTRY"),
                                              Setting(L"NQX_FIXBHO_PEER_UNWRITABLE") != L"1");
    nqx::fixbho::RepairAndReport({nqx::files::ModuleFolder(), bases.base(), true});
    return 0;
}
