/*
 * Looks up the import's two writes by name so that the crash writer can run one on an import
 * fixture's folder, where the data folder is "Norqal" and the second archive is "B.zip".
 */
#include "import_cuts.h"

#include "files/file_io.h"
#include "zip/data_import.h"

namespace nqx::client::crash {
namespace {

using nqx::files::JoinPath;

bool StageSecond(const std::wstring& folder) {
    return StageDataImport(JoinPath(folder, L"B.zip"), JoinPath(folder, L"Norqal"));
}

bool Apply(const std::wstring& folder) {
    // Only kApplied counts as success; any other result makes the crash writer print "failed" and
    // exit with 1.
    return ApplyStagedImport(JoinPath(folder, L"Norqal")) == StagedImport::kApplied;
}

constexpr ImportCut kCuts[] = {
    {"import-stage-second", StageSecond},
    {"import-apply", Apply},
};

}  // namespace

const ImportCut* FindImportCut(const std::string& name) {
    for (const ImportCut& cut : kCuts)
        if (name == cut.name) return &cut;
    // An unknown name gives null.
    return nullptr;
}

}  // namespace nqx::client::crash
