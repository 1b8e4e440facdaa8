// The one store object behind PrefstoreAPI. Its members are defined by job in the prefstore_*.cpp
// files; the heavier work lives in the helpers they call (AccountStore, LoginInfoFile, ...).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "res_config_records.h"
#include "text/code_page.h"

// PrefstoreAPI::Instance makes the one instance. Its only state is the two fields below, so the
// static members work without an instance.
class Prefstore {
public:
    // Paths (prefstore_paths.cpp).
    std::string GetAppPath();
    // Appends relative to the cached folder of the running module; empty when that folder is
    // unknown.
    static std::wstring ResPath(const std::wstring& relative);
    static std::string GetUserPath();
    bool SaveAppInstallPath();

    // Resource-configuration readers (prefstore_res_config.cpp, prefstore_site_lists.cpp).
    bool GetResConfig(const std::string& file, RESCOMM& config);
    // Reflects the last GetResConfig call that found the setting; false before any such call.
    bool IsShowIcon() const { return showIcon_; }
    bool ParseSimulationCfg(const std::string& file, Simulation& simulation);
    bool ParseSysRecommend(const std::string& file,
                           std::map<std::wstring, std::map<std::wstring, std::wstring>>& groups);
    bool ParseSysRecommendEx(const std::string& file, std::vector<SysRecommendSubModule>& modules);
    bool ParseFlashLogin(const std::string& path, std::map<std::wstring, std::wstring>& titles);

    // "LoginInfo.ini" (prefstore_login_info.cpp).
    bool GetAccountInfo(const std::string& section, char* buffer);
    bool SetAccountInfo(const std::string& section, const std::string& value);
    bool GetBTokenInfo(const std::string& section, char* buffer);
    bool SetBTokenInfo(const std::string& section, const std::string& value);

    // Account store (prefstore_accounts.cpp).
    void BHO_WriteWebSite(void* device, const std::string& site, const std::string& title,
                          const std::map<std::string, std::string>& fields);
    void BHO_GetAccountList(void* device, const std::string& site, const std::string& key,
                            std::vector<std::string>& values);
    void BHO_GetKeyValues(void* device, const std::string& site, const std::string& key,
                          const std::string& value, std::map<std::string, std::string>& fields);
    bool BHO_IsNeededToSave(void* device, const std::string& site,
                            const std::map<std::string, std::string>& fields);
    // file is appended to the data folder as given, so it starts with a backslash, as in
    // "\NQX.xml".
    bool GetLoginAccount(void* device, const std::string& file, const std::string& site,
                         std::map<std::wstring, std::wstring>& accounts);
    bool SaveLoginAccount(void* device, const std::string& file, const std::string& site,
                          const std::string& account, const std::string& password);
    bool DelLoginAccount(void* device, const std::string& file, const std::string& site,
                         const std::string& account);
    // These two give the cipher nullptr instead of a device.
    bool DelWebSite(const std::string& file, const std::string& site);
    bool SetVisitTime(const std::string& file, const std::string& site);

    // Browser-helper registration (prefstore_bho.cpp).
    void RegBhoInfo();

private:
    // Filled on the first GetAppPath call and never refreshed.
    std::string appFolder_;  // cache of GetAppPath
    bool showIcon_ = false;  // "Icon"/"isShow" of the last GetResConfig that met one
};
