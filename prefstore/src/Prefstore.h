// The one store object behind PrefstoreAPI. Its members are defined by job in the prefstore_*.cpp
// files; the heavier work lives in the helpers they call (AccountStore, LoginInfoFile, ...).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ResConfigRecords.h"

class Prefstore {
public:
    // Paths (prefstore_paths.cpp).
    std::string GetAppPath();
    static std::wstring ResPath(const std::wstring& relative);
    static std::string GetUserPath();
    bool SaveAppInstallPath();

    // Resource-configuration readers (prefstore_readers.cpp).
    bool GetResConfig(const std::string& file, RESCOMM& config);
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

    // Browser-helper registration (prefstore_bho.cpp).
    void RegBhoInfo();

    // Text conversions (text_convert.cpp). Utf8ToWide gives an empty string for invalid UTF-8.
    static std::wstring Utf8ToWide(std::string_view text);
    static std::wstring AnsiToWide(std::string_view text);
    static std::string WideToAnsi(std::wstring_view text);

    // Field keys as attribute names (xml_key.cpp): every space becomes "0000" and back.
    static std::string EscapeXmlKey(std::string key);
    static std::string UnescapeXmlKey(std::string name);
    // Whether TinyXML reads `name` back as one attribute name: a letter, "_" or a byte of 127 or
    // more, then also digits, "-", "." and ":".
    static bool IsXmlName(std::string_view name);

private:
    std::string appFolder_;  // cache of GetAppPath
    bool showIcon_ = false;  // "Icon"/"isShow" of the last GetResConfig that met one
};
