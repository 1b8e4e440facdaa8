// FixBho.exe: started elevated by the client; ignores its command line, prints nothing, ends with 0.
#include "bho_builds.h"
#include "files/program_folder.h"
#include "fixbho_repair.h"

int wmain() {
    nqx::fixbho::RepairAndReport(
        {nqx::files::ModuleFolder(), nqx::bho::SystemRegistry(), nqx::bho::IsSixtyFourBitWindows()});
    return 0;
}
