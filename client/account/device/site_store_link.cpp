// Links the program's site store to the main window's access to it (NQLClient only: the tests
// give their own).
#include <cstring>

#include "site_store.h"
#include "site_store_access.h"

namespace {

// Runs once while the program's statics are initialised, before main, and installs the three
// callbacks into TheSiteStore(); the bool exists only to make the lambda run.
const bool kLinked = [] {
    TheSiteStore().addFeedback = [](const std::string& site, const std::string& name,
                                    const std::string& date) {
        // Each callback looks the instance up when it is called, not when it is installed. With no
        // instance, adding and deleting report false and the list comes back empty.
        CSiteStore* store = CSiteStore::Instance();
        return store && store->AddFeedback(site.c_str(), name.c_str(), date.c_str());
    };
    TheSiteStore().feedbackList = [] {
        std::vector<FeedbackSite> sites;
        if (CSiteStore* store = CSiteStore::Instance()) {
            std::vector<tagFEEDBACK_SITE> list;
            store->GetFeedbackList(list);
            // The fields are fixed char arrays that may lack a terminator: strnlen stops at the
            // field's end, so a field filled to its last byte gives a string exactly sizeof that
            // field long.
            for (const tagFEEDBACK_SITE& s : list)
                sites.push_back({std::string(s.url, strnlen(s.url, sizeof s.url)),
                                 std::string(s.name, strnlen(s.name, sizeof s.name)),
                                 std::string(s.date, strnlen(s.date, sizeof s.date))});
        }
        return sites;
    };
    TheSiteStore().deleteUserFile = [](const std::string& file) {
        CSiteStore* store = CSiteStore::Instance();
        return store && store->DeleteUserFile(file);
    };
    return true;
}();

}  // namespace
