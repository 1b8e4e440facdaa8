/*
 * Resolves and guards the store's file paths and wraps the shared XML, encryption and field-key
 * helpers for CSiteStore. Each account path goes through AccountPath, which turns a narrow GBK
 * name into a wide path under the data folder only when the name is a bare serial plus ".xml". The
 * fingerprint and delete operations work under the store's lock, and a delete notifies observers
 * only after that lock is released. Field lookups compare keys in escaped form, because the
 * attribute names are stored escaped while the map handed back holds them unescaped.
 */
#include "site_store.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

#include "files/data_folder.h"
#include "files/file_io.h"
#include "files/program_folder.h"
#include "notify/subject.h"
#include "prefstore/account_xml.h"
#include "prefstore/item_encryption.h"
#include "site_text.h"
#include "store_xml.h"
#include "text/code_page.h"
#include "prefstore/xml_file.h"

namespace nqx::site {

nqx::files::XmlLoad LoadStoreXml(const std::wstring& path, TiXmlDocument& doc) {
    return nqx::files::LoadXmlFile(path, doc, TIXML_DEFAULT_ENCODING, kStoreXmlLimits);
}

bool SaveStoreXml(const std::wstring& path, const TiXmlDocument& doc) {
    return nqx::prefstore::SaveXmlFile(path, doc);
}

}  // namespace nqx::site

namespace {

constexpr UINT kBlUserFileDeleted = 4;

constexpr wchar_t kAccountFileSuffix[] = L".xml";
constexpr size_t kLongestSerial = 64;

// An account file's name: a token serial (letters, digits and '-') and ".xml"; nothing else, so
// that no serial the token reports and no caller's name can reach another file or a device.
bool IsAccountFileName(const std::wstring& name) {
    // std::size counts the terminating NUL, hence the minus one, giving 4 for ".xml". "AB-12.xml"
    // has 9 characters and a 5-character serial, within the 64 allowed; ".xml" alone is refused
    // because nothing precedes the suffix.
    const size_t suffix = std::size(kAccountFileSuffix) - 1;
    if (name.size() <= suffix || name.size() - suffix > kLongestSerial) return false;
    if (name.compare(name.size() - suffix, suffix, kAccountFileSuffix) != 0) return false;
    for (size_t i = 0; i < name.size() - suffix; ++i) {
        const wchar_t c = name[i];
        const bool allowed =
            (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'-';
        if (!allowed) return false;
    }
    // A name that passes the character test is still refused when IsDeviceNameSegment reports it.
    return !nqx::files::IsDeviceNameSegment(name);
}

// Maps the errno left by _wremove to a debug text for the listed codes; any other code gives null
// and nothing is written.
const char* DeleteFailureText(int error) {
    switch (error) {
        case 5:
            return "I/O存取错误/r/n";
        case 12:
            return "核心内存不足/r/n";
        case 14:
            return "参数filename 指针超出可存取内存空间/r/n";
        case 30:
            return "欲写入的文件为只读文件/r/n";
        case 38:
            return "参数filename太长/r/n";
        case 114:
            return "参数filename有过多符号连接问题/r/n";
        default:
            return nullptr;
    }
}

}  // namespace

CSiteStore* CSiteStore::Instance() {
    static CSiteStore* store = new CSiteStore();  // lives until the process ends
    return store;
}

CSiteStore::CSiteStore(std::wstring dataFolder, std::wstring appFolder)
    : dataFolder_(std::move(dataFolder)), appFolder_(std::move(appFolder)) {}

std::wstring CSiteStore::DataFolder() const {
    return dataFolder_ ? *dataFolder_ : nqx::files::DataFolder();
}

std::wstring CSiteStore::AccountPath(const std::string& file, bool leadingBackslash) const {
    std::wstring name = StringToWString(file);
    if (leadingBackslash) {
        // With leadingBackslash the name must start with one, so "\AB.xml" becomes "AB.xml" while
        // "AB.xml" gives the empty path. A name that is not GBK converts to the empty text and
        // then fails IsAccountFileName.
        if (name.empty() || name[0] != L'\\') return {};
        name.erase(0, 1);
    }
    const std::wstring folder = DataFolder();
    // An unresolved data folder must not turn into a file at the root of the current drive.
    if (folder.empty() || !IsAccountFileName(name)) return {};
    return nqx::files::JoinPath(folder, name);
}

uint64_t CSiteStore::AccountFileFingerprint(const std::string& file) {
    const std::wstring path = AccountPath(file, true);
    if (path.empty()) return 0;
    std::lock_guard<StoreLock> hold(lock_);
    const auto bytes = nqx::files::ReadFileBounded(path, nqx::site::kStoreXmlLimits.maxBytes);
    if (!bytes) return 0;
    // FNV-1a over the bytes; the replace that saves a change swaps the whole file at once.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const uint8_t byte : *bytes) hash = (hash ^ byte) * 0x100000001B3ull;
    // 0 already means missing or unreadable, so a hash that happens to be 0 is reported as 1.
    return hash == 0 ? 1 : hash;
}

std::string CSiteStore::GetAppDir() {
    // call_once keeps the first result for the store's lifetime. A fixed application folder gets
    // its backslash added here, while ModuleFolder's result is used as it comes, as AppFilePath
    // and GetClientFilePath also append straight to it.
    std::call_once(appDirOnce_, [this] {
        if (appFolder_) {
            appDir_ = nqx::text::WideToAnsi(*appFolder_) + "\\";
            return;
        }
        appDir_ = nqx::text::WideToAnsi(nqx::files::ModuleFolder());
    });
    return appDir_;
}

std::wstring CSiteStore::AppFilePath(const std::string& relative) {
    std::wstring folder;
    if (appFolder_) {
        folder = *appFolder_ + L"\\";
    } else {
        folder = nqx::files::ModuleFolder();
    }
    if (folder.empty()) return {};
    return folder + nqx::text::AnsiToWide(relative);
}

std::string CSiteStore::EncryptValue(void* device, const std::string& plain) {
    return nqx::prefstore::EncryptValue(device, plain).value_or(std::string());
}

std::string CSiteStore::DecryptValue(void* device, const std::string& stored) {
    return nqx::prefstore::DecryptValue(device, stored).value_or(std::string());
}

bool CSiteStore::DeleteUserFile(const std::string& file) {
    bool deleted = false;
    {
        std::lock_guard<StoreLock> hold(lock_);
        const std::wstring path = AccountPath(file, true);
        // A refused name keeps EINVAL and runs no remove; DeleteFailureText does not list that
        // code, so no debug text follows.
        int error = EINVAL;
        if (!path.empty()) {
            deleted = _wremove(path.c_str()) == 0;
            // errno is read straight after the call, before the sleep or the debug output can
            // change it.
            error = errno;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!deleted) {
            if (const char* text = DeleteFailureText(error)) ::OutputDebugStringA(text);
        }
    }
    // Outside the lock: the observers reload their lists from the store on this thread.
    BLSubject::Instance()->Notify(kBlUserFileDeleted, 0, 0, -1);
    return deleted;
}

std::string EscapeXmlKey(const std::string& key) {
    return nqx::prefstore::EscapeXmlKey(key);
}

std::string UnescapeXmlKey(const std::string& name) {
    return nqx::prefstore::UnescapeXmlKey(name);
}

const std::string* FindStoredField(const CSiteStore::KeyValues& values, const std::string& key) {
    // An attribute name never holds a space, so escaping what unescaping gave restores it exactly.
    const std::string wanted = EscapeXmlKey(key);
    // The map's keys are unescaped, so a plain find would miss; each key is escaped and compared
    // instead. For example, the stored "PPPP_pass " escapes to "PPPP_pass0000", the same form the
    // lookup "PPPP_pass0000" escapes to.
    for (const auto& [name, value] : values) {
        if (EscapeXmlKey(name) == wanted) return &value;
    }
    return nullptr;
}
