// The import's two writes the import sweep cuts, on the folder of the import fixture: staging the
// archive B over an import of A staged before, and the apply of a staged import at start.
#pragma once

#include <string>

namespace nqx::client::crash {

struct ImportCut {
    const char* name;
    bool (*write)(const std::wstring& folder);  // true when it reported success
};

const ImportCut* FindImportCut(const std::string& name);

}  // namespace nqx::client::crash
