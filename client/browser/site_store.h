// The client's store of the user's web accounts: per token an account file in the data folder
// (root "Websites", one "WebSite" per site with its URL "name", UTF-8 "title" and visit count
// "time", one "Property" per account whose attributes are the escaped field keys with values
// encrypted through the open token), the recommended-site list beside the program and the
// feedback list in the data folder.
//
// Every operation loads its file afresh under the store's lock (one per data folder, shared by every
// store of every process on it) and saves a change at once by replacing the whole file. A file that exists
// but cannot be read (damaged, too large, nested too deep) is never replaced: the operation fails and the
// file stays as it is. A change that needs a value the token will not encrypt saves nothing.
//
// File arguments name an account file of the data folder: "SERIAL.xml" for WriteWebSite and
// GetKeyValues, "\SERIAL.xml" for the others, the serial made of letters, digits and '-' only. Any
// other name is refused. Texts are code page 936 unless said; titles UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "site_match.h"
#include "site_records.h"
#include "store_lock.h"

class TiXmlDocument;
class TiXmlElement;

class CSiteStore {
public:
    using KeyValues = std::map<std::string, std::string>;

    // The process's store: data folder by the one rule, application folder from the program's path.
    static CSiteStore* Instance();
    // A store over given folders (wide, without trailing separator); for tests and tools.
    CSiteStore(std::wstring dataFolder, std::wstring appFolder);
    CSiteStore(const CSiteStore&) = delete;
    CSiteStore& operator=(const CSiteStore&) = delete;

    // The program's folder, narrow (ANSI), ending with a backslash; computed once.
    std::string GetAppDir();

    // NQLComm's item encryption with the open token; the empty text when the token refuses.
    static std::string EncryptValue(void* device, const std::string& plain);
    static std::string DecryptValue(void* device, const std::string& stored);

    // Adds the account, or changes the fields of the stored account of that user name (the "TTTT_"
    // pair) that differ. Creates the file when missing. False when nothing could be saved: a value
    // the token will not encrypt, a file that cannot be read or written.
    bool WriteWebSite(void* device, const KeyValues& pairs, const std::string& file, const std::string& url,
                      const std::string& title);
    // Every field of the first account of the matching site whose matchKey decrypts to matchValue.
    // Creates the file when missing.
    void GetKeyValues(void* device, KeyValues& out, const std::string& file, const std::string& url,
                      const std::string& matchKey, const std::string& matchValue);
    // Appends the user names stored under the field; true when a site matched.
    bool GetAccountNames(void* device, std::vector<std::string>& out, const std::string& file,
                         const std::string& url, const std::string& fieldId);
    bool HasAccount(const std::string& file, const std::string& url);
    // User name -> password of every matching site; true when a site matched.
    bool ReadAccounts(void* device, std::map<std::wstring, std::wstring>& out, const std::string& file,
                      const std::string& url);
    bool UpdateAccount(void* device, const std::string& file, const std::string& url, const std::string& user,
                       const std::string& password);
    bool DeleteAccount(void* device, const std::string& file, const std::string& url,
                       const std::string& user);
    bool DeleteWebSite(const std::string& file, const std::string& url);
    bool AddVisitTime(const std::string& file, const std::string& url);
    // Sorted: least visited first. False when the file cannot be read.
    bool GetMySites(std::vector<tagMY_SITE>& out, bool sortByVisits, const std::string& file);
    // Sites whose title is a key of the map take its URL (at most 259 bytes; longer ones are ignored).
    void RenameWebSite(const std::string& file, const KeyValues& titleToUrl);
    // A fingerprint of the account file's bytes ("\SERIAL.xml"), 0 when it is missing or cannot be
    // read: a window showing the file's sites compares it to see a change made by anyone (this
    // process or another) without reading the sites again. Read under the store's lock like every
    // other operation: a reader holding the file open would make a concurrent save fail.
    uint64_t AccountFileFingerprint(const std::string& file);
    // Deletes a file of the data folder and tells BLSubject (code 4) in any case.
    bool DeleteUserFile(const std::string& file);

    // The recommended-site list at the application folder + path ("common\SysRecommend.xml").
    bool LoadSysRecommend(std::vector<tagRECOMMEND_GROUP>& out, const std::string& path);
    void ReadUrlList(KeyValues& out, int& version, const std::string& path);
    // Puts a downloaded list in place of the one at path: only a whole list of exactly the
    // announced version whose sites all have web addresses; the old list stays otherwise. The
    // downloaded file itself is left to the caller. (recommend_refresh.cpp)
    bool ReplaceRecommendList(const std::string& path, const std::wstring& downloaded, int announcedVersion);

    // The feedback list "NQL_UserFeedback.xml" of the data folder.
    void GetFeedbackList(std::vector<tagFEEDBACK_SITE>& out);
    bool AddFeedback(const char* url, const char* name, const char* date);

    // The browser helper object beside the client and its registration (the keys of both registry
    // views); they use none of the store's state. The quick-login window checks the registration
    // on a worker thread; a repair with administrator rights copies the missing builds from
    // "AccessoryFile" and writes the keys.
    static std::wstring GetClientFilePath(const std::wstring& relative);  // empty without a folder
    static bool AreBhoBuildsPresent();
    // Never replaces an existing target.
    static bool CopyFileIfMissing(const std::wstring& source, const std::wstring& target);
    static bool IsBhoRegistered();
    static bool RegisterBho();

private:
    CSiteStore() = default;

    std::wstring DataFolder() const;
    // The account file's wide path, or empty for a name that is not a plain file of the data folder.
    std::wstring AccountPath(const std::string& file, bool leadingBackslash) const;
    std::wstring AppFilePath(const std::string& relative);

    StoreLock lock_{[this] { return DataFolder(); }};  // one per data folder, across processes
    std::optional<std::wstring> dataFolder_;           // fixed for tests; else the one rule on each call
    std::optional<std::wstring> appFolder_;
    std::string appDir_;
    std::once_flag appDirOnce_;
};

// Field keys as attribute names: every space becomes "0000", and back.
std::string EscapeXmlKey(const std::string& key);
std::string UnescapeXmlKey(const std::string& name);

// The value of a field in GetKeyValues's map, the keys compared in their escaped form: a field
// whose identifier holds "0000" comes back with a space there and is still found by it.
const std::string* FindStoredField(const CSiteStore::KeyValues& values, const std::string& key);
