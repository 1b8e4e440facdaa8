// The library's own browser helper object registration, written when the check finds it missing.
#include "prefstore.h"
#include "bho_registration.h"

void Prefstore::RegBhoInfo() {
    namespace pf = nqx::prefstore;
    const pf::BhoIdentity id{L"{2E45CE59-05F8-4DE2-B0CC-2A93B253F218}",
                             L"{BB2EC0C4-0D4C-42B7-99C4-DF2148B1E852}", L"1.0"};
    const std::vector<pf::BhoView> views = pf::BhoViewsOfThisSystem();
    if (!pf::IsBhoRegistered(id, views)) pf::WriteBhoRegistration(id, views);
}
