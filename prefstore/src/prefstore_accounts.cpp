// The account store operations on files in the data folder, encrypted through the open token.
#include "prefstore.h"
#include "account_store.h"
#include "files/program_folder.h"
#include "token_item_cipher.h"
#include "text/code_page.h"
#include "files/data_folder.h"

namespace pf = nqx::prefstore;

namespace {

// A file named relative to the data folder ("\NQX.xml"); empty when there is no data folder, which
// makes every operation fail instead of working on a file at the root of the drive.
std::wstring InDataFolder(const std::string& file) {
    // The ANSI file name is converted to wide text and appended as it stands.
    std::wstring folder = nqx::files::DataFolder();
    return folder.empty() ? std::wstring() : folder + nqx::text::AnsiToWide(file);
}

// Runs one operation on the store file with the token's encryption.
template <typename Operation>
auto WithStore(void* device, const std::string& file, Operation operation) {
    // A new cipher and store are built for each call, and nothing is kept between operations.
    pf::TokenItemCipher cipher(device);
    pf::AccountStore store(InDataFolder(file), cipher);
    // Returns whatever the operation returns, so void and bool operations share this helper.
    return operation(store);
}

// The BHO_ operations always use this file; the other operations take the file from the caller.
const std::string kLibraryStore = "\\NQX.xml";

}  // namespace

void Prefstore::BHO_WriteWebSite(void* device, const std::string& site, const std::string& title,
                                 const std::map<std::string, std::string>& fields) {
    // The store's result is dropped, since this member returns nothing.
    WithStore(device, kLibraryStore,
              [&](pf::AccountStore& s) { return s.WriteWebSite(site, title, fields); });
}

void Prefstore::BHO_GetAccountList(void* device, const std::string& site, const std::string& key,
                                   std::vector<std::string>& values) {
    WithStore(device, kLibraryStore,
              [&](pf::AccountStore& s) { return s.GetAccountList(site, key, values); });
}

void Prefstore::BHO_GetKeyValues(void* device, const std::string& site, const std::string& key,
                                 const std::string& value, std::map<std::string, std::string>& fields) {
    WithStore(device, kLibraryStore,
              [&](pf::AccountStore& s) { return s.GetKeyValues(site, key, value, fields); });
}

bool Prefstore::BHO_IsNeededToSave(void* device, const std::string& site,
                                   const std::map<std::string, std::string>& fields) {
    // The store's answer is returned as it stands, and a store on an empty path gives whatever the
    // store gives there.
    return WithStore(device, kLibraryStore,
                     [&](pf::AccountStore& s) { return s.IsNeededToSave(site, fields); });
}

bool Prefstore::GetLoginAccount(void* device, const std::string& file, const std::string& site,
                                std::map<std::wstring, std::wstring>& accounts) {
    return WithStore(device, file, [&](pf::AccountStore& s) { return s.GetLoginAccounts(site, accounts); });
}

bool Prefstore::SaveLoginAccount(void* device, const std::string& file, const std::string& site,
                                 const std::string& account, const std::string& password) {
    return WithStore(device, file,
                     [&](pf::AccountStore& s) { return s.SaveLoginAccount(site, account, password); });
}

bool Prefstore::DelLoginAccount(void* device, const std::string& file, const std::string& site,
                                const std::string& account) {
    return WithStore(device, file, [&](pf::AccountStore& s) { return s.DelLoginAccount(site, account); });
}

bool Prefstore::DelWebSite(const std::string& file, const std::string& site) {
    // nullptr goes to the cipher as the device.
    return WithStore(nullptr, file, [&](pf::AccountStore& s) { return s.DelWebSite(site); });
}

bool Prefstore::SetVisitTime(const std::string& file, const std::string& site) {
    return WithStore(nullptr, file, [&](pf::AccountStore& s) { return s.SetVisitTime(site); });
}
