// The exported facade: every member forwards to the one Prefstore object, nothing more.
#include <mutex>

#include "prefstore.h"
#include "PrefstoreAPI.h"
#include "no_throw.h"

using nqx::prefstore::NoThrow;

// Both pointers are set together inside Instance and stay null until it has run.
PrefstoreAPI* PrefstoreAPI::m_pObj = nullptr;
Prefstore* PrefstoreAPI::m_pprefstore = nullptr;

// Copy assignment changes nothing, so the single instance keeps its state.
PrefstoreAPI& PrefstoreAPI::operator=(const PrefstoreAPI&) {
    return *this;
}

// call_once builds exactly one pair even under concurrent first calls. If an allocation throws,
// the once flag stays unset, so this call returns nullptr and a later call tries again.
PrefstoreAPI* PrefstoreAPI::Instance() {
    static std::once_flag once;
    return NoThrow<PrefstoreAPI*>(nullptr, [] {
        // Made once and never freed: the client holds the pointers until the process ends.
        std::call_once(once, [] {
            m_pprefstore = new Prefstore();
            m_pObj = new PrefstoreAPI();
        });
        return m_pObj;
    });
}

// Works before Instance, since ResPath keeps its cache outside the store object.
std::wstring PrefstoreAPI::res_path(std::wstring relative) {
    return NoThrow<std::wstring>({}, [&] { return Prefstore::ResPath(relative); });
}

std::string PrefstoreAPI::GetAppPath() {
    // Calls Instance first, so this member may be the first call.
    return NoThrow<std::string>({}, [] { return Instance() ? m_pprefstore->GetAppPath() : std::string(); });
}

std::string PrefstoreAPI::GetUserPath() {
    return NoThrow<std::string>({}, [] { return Prefstore::GetUserPath(); });
}

bool PrefstoreAPI::SaveAppInstallPath() {
    // Unlike GetAppPath, this member and most of those below use m_pprefstore without calling
    // Instance, so Instance must have run first.
    return NoThrow(false, [&] { return m_pprefstore->SaveAppInstallPath(); });
}

bool PrefstoreAPI::GetResConfig(std::string file, RESCOMM& config) {
    return NoThrow(false, [&] { return m_pprefstore->GetResConfig(file, config); });
}

bool PrefstoreAPI::is_show_icon() {
    // Only reads a bool, so it is not wrapped in NoThrow.
    return m_pprefstore->IsShowIcon();
}

bool PrefstoreAPI::ParseSimulationCfg(std::string file, Simulation& simulation) {
    return NoThrow(false, [&] { return m_pprefstore->ParseSimulationCfg(file, simulation); });
}

bool PrefstoreAPI::ParseSysRecommend(std::string file,
                                     std::map<std::wstring, std::map<std::wstring, std::wstring>>& groups) {
    return NoThrow(false, [&] { return m_pprefstore->ParseSysRecommend(file, groups); });
}

bool PrefstoreAPI::ParseSysRecommendEx(std::string file, std::vector<SysRecommendSubModule>& modules) {
    return NoThrow(false, [&] { return m_pprefstore->ParseSysRecommendEx(file, modules); });
}

bool PrefstoreAPI::ParseFlashLogin(std::string path, std::map<std::wstring, std::wstring>& titles) {
    return NoThrow(false, [&] { return m_pprefstore->ParseFlashLogin(path, titles); });
}

bool PrefstoreAPI::Get_AccountInfo(std::string section, char* buffer) {
    // buffer must hold LoginInfoFile::kBufferSize (128) bytes.
    return NoThrow(false, [&] { return m_pprefstore->GetAccountInfo(section, buffer); });
}

bool PrefstoreAPI::Set_AccountInfo(std::string section, std::string value) {
    return NoThrow(false, [&] { return m_pprefstore->SetAccountInfo(section, value); });
}

bool PrefstoreAPI::Get_BTokenInf(std::string section, char* buffer) {
    return NoThrow(false, [&] { return m_pprefstore->GetBTokenInfo(section, buffer); });
}

bool PrefstoreAPI::Set_BTokenInfo(std::string section, std::string value) {
    return NoThrow(false, [&] { return m_pprefstore->SetBTokenInfo(section, value); });
}

void PrefstoreAPI::BHO_WriteWebSite(void* device, std::string site, std::string title,
                                    const std::map<std::string, std::string>& fields) {
    // The void members swallow any exception, so the caller learns nothing of a failure.
    NoThrow([&] { m_pprefstore->BHO_WriteWebSite(device, site, title, fields); });
}

void PrefstoreAPI::BHO_GetAccountList(void* device, std::string site, std::string key,
                                      std::vector<std::string>& values) {
    NoThrow([&] { m_pprefstore->BHO_GetAccountList(device, site, key, values); });
}

void PrefstoreAPI::BHO_GetKeyValues(void* device, std::string site, std::string key, std::string value,
                                    std::map<std::string, std::string>& fields) {
    NoThrow([&] { m_pprefstore->BHO_GetKeyValues(device, site, key, value, fields); });
}

bool PrefstoreAPI::BHO_IsNeededToSave(void* device, std::string site,
                                      const std::map<std::string, std::string>& fields) {
    return NoThrow(false, [&] { return m_pprefstore->BHO_IsNeededToSave(device, site, fields); });
}

bool PrefstoreAPI::GetLoginAccount(void* device, std::string file, std::string site,
                                   std::map<std::wstring, std::wstring>& accounts) {
    return NoThrow(false, [&] { return m_pprefstore->GetLoginAccount(device, file, site, accounts); });
}

bool PrefstoreAPI::SaveLoginAccount(void* device, std::string file, std::string site, std::string account,
                                    std::string password) {
    return NoThrow(false, [&] {
        // Calls Instance itself, so this member may be the first call.
        return Instance() && m_pprefstore->SaveLoginAccount(device, file, site, account, password);
    });
}

bool PrefstoreAPI::DelLoginAccount(void* device, std::string file, std::string site, std::string account) {
    return NoThrow(false, [&] { return m_pprefstore->DelLoginAccount(device, file, site, account); });
}

bool PrefstoreAPI::DelWebSite(std::string file, std::string site) {
    return NoThrow(false, [&] { return m_pprefstore->DelWebSite(file, site); });
}

bool PrefstoreAPI::SetVisitTime(std::string file, std::string site) {
    return NoThrow(false, [&] { return m_pprefstore->SetVisitTime(file, site); });
}

void PrefstoreAPI::RegBhoInfo() {
    // Checks the registration and writes it only when missing. Writing needs keys under
    // HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE to be creatable.
    NoThrow([&] { m_pprefstore->RegBhoInfo(); });
}
