// Prefstore.dll: resource and data paths, the resource-configuration XML readers, the login and
// token information file, the library's account store and a browser-helper registration.
// The facade has no state of its own; every call forwards to the one internal Prefstore object.
// No exception leaves the library: failures come back as results.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "res_config_records.h"
#include "prefstore_export.h"

class Prefstore;

class PREFSTORE_API PrefstoreAPI {
public:
    PrefstoreAPI(const PrefstoreAPI&) = delete;
    PrefstoreAPI& operator=(const PrefstoreAPI& other);

    // The process-wide facade, made with the store object on first use and never freed.
    static PrefstoreAPI* Instance();

    // Application folder (with its trailing backslash) followed by `relative`, e.g. "res\setting.json";
    // empty while the folder cannot be found. Works before Instance.
    static std::wstring res_path(std::wstring relative);
    // Folder of the running program, trailing backslash included, in the ANSI code page.
    static std::string GetAppPath();
    // The data folder "<application data>\Norqal" without trailing backslash, created when
    // missing; empty when the system cannot name the application-data folder.
    static std::string GetUserPath();
    // Writes CONNECTION/NQXPath of "NQXConnection.ini" in the data folder; false when it failed.
    bool SaveAppInstallPath();

    // Readers of XML files beside the client; `file` is relative to the application folder
    // ("common\ResConfig.xml"), except for ParseFlashLogin, which takes its path as given.
    bool GetResConfig(std::string file, RESCOMM& config);
    bool is_show_icon();
    bool ParseSimulationCfg(std::string file, Simulation& simulation);
    bool ParseSysRecommend(std::string file,
                           std::map<std::wstring, std::map<std::wstring, std::wstring>>& groups);
    bool ParseSysRecommendEx(std::string file, std::vector<SysRecommendSubModule>& modules);
    bool ParseFlashLogin(std::string path, std::map<std::wstring, std::wstring>& titles);

    // "LoginInfo.ini" in the data folder, one section per token. The readers fill `buffer`, which
    // must hold 128 bytes, with at most 127 characters and a NUL. The binding token is kept only in
    // a form protected for the current Windows user.
    bool Get_AccountInfo(std::string section, char* buffer);
    bool Set_AccountInfo(std::string section, std::string value);
    bool Get_BTokenInf(std::string section, char* buffer);
    bool Set_BTokenInfo(std::string section, std::string value);

    // Account store "NQX.xml" in the data folder; every stored value is encrypted by the open token
    // `device`. Field keys are attribute names, with every space written as "0000".
    void BHO_WriteWebSite(void* device, std::string site, std::string title,
                          const std::map<std::string, std::string>& fields);
    void BHO_GetAccountList(void* device, std::string site, std::string key,
                            std::vector<std::string>& values);
    void BHO_GetKeyValues(void* device, std::string site, std::string key, std::string value,
                          std::map<std::string, std::string>& fields);
    bool BHO_IsNeededToSave(void* device, std::string site, const std::map<std::string, std::string>& fields);

    // Account files named by the caller relative to the data folder ("\NQX.xml"); account and
    // password are the attributes whose names begin with "TTTT_" and "PPPP_".
    bool GetLoginAccount(void* device, std::string file, std::string site,
                         std::map<std::wstring, std::wstring>& accounts);
    static bool SaveLoginAccount(void* device, std::string file, std::string site, std::string account,
                                 std::string password);
    bool DelLoginAccount(void* device, std::string file, std::string site, std::string account);
    bool DelWebSite(std::string file, std::string site);
    bool SetVisitTime(std::string file, std::string site);

    // Writes the registration of the library's browser helper object when it is not in place.
    void RegBhoInfo();

    static PrefstoreAPI* m_pObj;
    static Prefstore* m_pprefstore;

private:
    PrefstoreAPI() = default;
};
