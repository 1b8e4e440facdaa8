// The crash sweep's child: runs one scenario's write and ends the process, with no clean-up at
// all, just before disk step N (N = 0: never; the number of steps taken is printed instead).
//   crash_writer <scenario> <folder> <N>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_scenarios.h"
#include "import_cuts.h"
#include "files/file_io.h"
#include "text/utf8.h"

namespace {

std::atomic<long> g_steps{0};
long g_stopAt = 0;

void OnDiskStep(const char*) {
    if (++g_steps == g_stopAt) ::TerminateProcess(::GetCurrentProcess(), 86);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const std::string name = nqx::text::WideToUtf8(argv[1]);
    const auto* scenario = nqx::client::crash::FindScenario(name);
    const auto* importCut = nqx::client::crash::FindImportCut(name);
    if (!scenario && !importCut) return 2;
    g_stopAt = std::wcstol(argv[3], nullptr, 10);
    nqx::files::SetDiskStepObserver(OnDiskStep);
    const bool saved = scenario ? scenario->write(argv[2]) : importCut->write(argv[2]);
    nqx::files::SetDiskStepObserver(nullptr);
    std::printf("steps %ld %s\n", g_steps.load(), saved ? "saved" : "failed");
    return saved ? 0 : 1;
}
