// "LoginInfo.ini" in the data folder.
#include "prefstore.h"
#include "files/program_folder.h"
#include "login_info.h"
#include "files/data_folder.h"

namespace pf = nqx::prefstore;

namespace {

// The data folder is looked up again on each call. Without one, the path is empty and every read
// and write fails.
pf::LoginInfoFile LoginInfo() {
    std::wstring folder = nqx::files::DataFolder();
    return pf::LoginInfoFile(folder.empty() ? std::wstring() : folder + L"\\LoginInfo.ini");
}

}  // namespace

bool Prefstore::GetAccountInfo(const std::string& section, char* buffer) {
    return LoginInfo().ReadAccount(section, buffer);
}

bool Prefstore::SetAccountInfo(const std::string& section, const std::string& value) {
    return LoginInfo().WriteAccount(section, value);
}

bool Prefstore::GetBTokenInfo(const std::string& section, char* buffer) {
    // ReadBindToken unprotects the stored value, so the buffer receives it in clear text.
    return LoginInfo().ReadBindToken(section, buffer);
}

bool Prefstore::SetBTokenInfo(const std::string& section, const std::string& value) {
    return LoginInfo().WriteBindToken(section, value);
}
