// The file writes that the crash sweep cuts: each scenario prepares a folder with the old
// contents, and its write turns them into the new ones. The sweep runs the write in a child
// process that ends at a chosen disk step.
#pragma once

#include <string>
#include <vector>

namespace nqx::client::crash {

struct Scenario {
    const char* name;
    // Makes the old contents in an empty folder (in the sweep's own process).
    bool (*prepare)(const std::wstring& folder);
    // The write itself (in the child); true when it reported success.
    bool (*write)(const std::wstring& folder);
    // After a cut, and again after a clean run: the next start of the client finds the folder
    // usable (what it would load loads); an empty text when it does, else what is wrong.
    std::string (*nextStart)(const std::wstring& folder);
    // The subfolder the write changes (empty: the whole folder); the rest is the write's input.
    const wchar_t* watched = L"";
};

const std::vector<Scenario>& Scenarios();
const Scenario* FindScenario(const std::string& name);

}  // namespace nqx::client::crash
