/*
 * Defines the scenarios the crash writer runs, each a named set of steps on a folder. One step
 * prepares files. One performs the write that a test cuts at a chosen disk step. One checks
 * afterwards that the folder still loads and takes the next write, returning an empty string when
 * it does or a message saying what broke. The scenarios cover adding and removing backups,
 * importing a zipped data folder over an older one, and changing a UTF-16 settings file and an
 * ANSI login file.
 */
#include "crash_scenarios.h"

#include <windows.h>

#include <cstring>

#include "backup/backup_store.h"
#include "files/file_io.h"
#include "files/profile_file.h"
#include "zip/zip_utilities.h"

namespace nqx::client::crash {
namespace {

using nqx::files::JoinPath;

// A byte view of a C string without its terminator. It points into the string, which must outlive
// the view; every caller passes a literal.
std::span<const uint8_t> Bytes(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

// Every request carries the same known token information and a fixed note; requireTokenInfo is
// left unset.
AddBackupRequest Request(const char* blob, const wchar_t* name, int64_t now) {
    AddBackupRequest request;
    request.blob = Bytes(blob);
    request.token = {true, L"1.02.003", L"NQ00000000000001", 1, 2};
    request.name = name;
    request.note = L"note";
    request.now = now;
    return request;
}

// ---- Backup index and backup files ------------------------------------------------------------

bool PrepareBackups(const std::wstring& folder) {
    const BackupStore store(folder);
    // Two backups 100 seconds apart, so their file names differ; && stops at the first failure.
    return store.AddBackup(Request("first backup", L"first", 1700000000)).status == BackupStoreStatus::kOk &&
           store.AddBackup(Request("second backup", L"second", 1700000100)).status == BackupStoreStatus::kOk;
}

bool AddBackup(const std::wstring& folder) {
    return BackupStore(folder).AddBackup(Request("third backup", L"third", 1700000200)).status ==
           BackupStoreStatus::kOk;
}

bool RemoveOldestBackup(const std::wstring& folder) {
    const BackupStore store(folder);
    const LoadedBackupIndex index = store.LoadIndex();
    // A damaged or empty index fails the step. Records are newest first, so back() is the oldest.
    if (index.state != IndexState::kValid || index.records.empty()) return false;
    return store.RemoveBackup(index.records.back().fileName).status == BackupStoreStatus::kOk;
}

// After a cut, the index must load, every file it names must be readable, and a further backup
// must succeed. An index naming a blob the cut never finished fails here.
std::string BackupsLoad(const std::wstring& folder) {
    const BackupStore store(folder);
    const LoadedBackupIndex index = store.LoadIndex();
    if (index.state != IndexState::kValid) return "the backup index does not load";
    for (const tagBACKUPRECORD& record : index.records) {
        std::vector<uint8_t> blob;
        if (store.ReadBackupFile(record.fileName, &blob) != BackupFileStatus::kOk)
            return std::string("the index names a backup file that cannot be read: ") + record.fileName;
    }
    // The next backup goes in beside whatever a cut left behind.
    if (store.AddBackup(Request("next backup", L"next", 1700000300)).status != BackupStoreStatus::kOk)
        return "the next backup cannot be stored";
    return {};
}

// ---- Import of the data folder ------------------------------------------------------------------

bool WriteFile(const std::wstring& path, const char* text) {
    // Writes a whole file with ReplaceFileAtomically and reports whether it went through.
    return nqx::files::ReplaceFileAtomically(path, Bytes(text)) == nqx::files::WriteStatus::kOk;
}

// The data folder "Norqal" under data\ with old files; the archive import.zip packs a newer
// "Norqal" (staged under staging\) with one file changed, one new and one the same.
bool PrepareImport(const std::wstring& folder) {
    const std::wstring data = JoinPath(folder, L"data"), staging = JoinPath(folder, L"staging");
    const std::wstring oldTop = JoinPath(data, L"Norqal"), newTop = JoinPath(staging, L"Norqal");
    // Folders are created before the files in them, and the archive is built last from the
    // finished staging copy.
    return nqx::files::CreateFolder(data) && nqx::files::CreateFolder(oldTop) &&
           nqx::files::CreateFolder(staging) && nqx::files::CreateFolder(newTop) &&
           WriteFile(JoinPath(oldTop, L"_backup.auv"), "old index") &&
           WriteFile(JoinPath(oldTop, L"LoginInfo.ini"), "[login]\r\nold=1\r\n") &&
           WriteFile(JoinPath(oldTop, L"same.txt"), "unchanged") &&
           WriteFile(JoinPath(newTop, L"_backup.auv"), "new index, longer than the old one") &&
           WriteFile(JoinPath(newTop, L"LoginInfo.ini"), "[login]\r\nnew=2\r\n") &&
           WriteFile(JoinPath(newTop, L"same.txt"), "unchanged") &&
           WriteFile(JoinPath(newTop, L"added.xml"), "<added/>") &&
           ZipFolder(newTop, JoinPath(folder, L"import.zip"));
}

bool Import(const std::wstring& folder) {
    // Unzips import.zip into data, with the given name as the expected top folder.
    return UnzipFolderArchive(JoinPath(folder, L"import.zip"), JoinPath(folder, L"data"), L"Norqal");
}

std::string ImportAgain(const std::wstring& folder) {
    ZipReport report;
    // For a cut import, the check is that the same import goes through again; the error in report
    // goes into the message.
    if (!UnzipFolderArchive(JoinPath(folder, L"import.zip"), JoinPath(folder, L"data"), L"Norqal", &report))
        return "the import does not go through again (error " + std::to_string(int(report.error)) + ")";
    return {};
}

// ---- Profile files: the per-token settings (UTF-16) and the login information (ANSI) -----------

bool PrepareSettings(const std::wstring& folder) {
    // The file first holds only the UTF-16 little-endian byte-order mark, so the values written
    // after it go into a UTF-16 file. A second token's section shows whether other sections
    // survive.
    const uint8_t bom[] = {0xFF, 0xFE};
    const std::wstring path = JoinPath(folder, L"NQLConfig.ini");
    return nqx::files::ReplaceFileAtomically(path, bom) == nqx::files::WriteStatus::kOk &&
           nqx::files::WriteProfileValue(path, L"NQ00000000000001", L"IsAutoBackup", L"1") &&
           nqx::files::WriteProfileValue(path, L"NQ00000000000001", L"BackupInterval", L"7") &&
           nqx::files::WriteProfileValue(path, L"NQ00000000000002", L"IsAutoBackup", L"0");
}

bool ChangeSettings(const std::wstring& folder) {
    return nqx::files::WriteProfileValue(JoinPath(folder, L"NQLConfig.ini"), L"NQ00000000000001",
                                         L"PrevBackupTime", L"1700000000");
}

std::string SettingsLoad(const std::wstring& folder) {
    wchar_t value[32] = {};
    ::GetPrivateProfileStringW(L"NQ00000000000001", L"BackupInterval", L"", value, 32,
                               JoinPath(folder, L"NQLConfig.ini").c_str());
    // An empty default makes a missing key read as an empty string, which fails the comparison.
    if (std::wstring(value) != L"7") return "a setting written before is gone";
    // The file must also still take a new value after the cut.
    return ChangeSettings(folder) ? std::string() : "the next setting cannot be written";
}

bool PrepareLoginInfo(const std::wstring& folder) {
    // Written as plain single-byte text with no byte-order mark.
    return WriteFile(JoinPath(folder, L"LoginInfo.ini"), "[9672352759790992]\r\naccount=13800138000\r\n");
}

bool ChangeLoginInfo(const std::wstring& folder) {
    // Adds a key to the existing section; the check then reads the account key that
    // PrepareLoginInfo wrote.
    return nqx::files::WriteProfileValue(JoinPath(folder, L"LoginInfo.ini"), L"9672352759790992", L"bToken",
                                         L"0123456789abcdef");
}

std::string LoginInfoLoads(const std::wstring& folder) {
    wchar_t value[32] = {};
    ::GetPrivateProfileStringW(L"9672352759790992", L"account", L"", value, 32,
                               JoinPath(folder, L"LoginInfo.ini").c_str());
    return std::wstring(value) == L"13800138000" ? std::string() : "the stored account is gone";
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
    // Built once on first use. Each entry pairs a name with the functions that prepare, write and
    // check; import alone carries a further value, L"data".
    static const std::vector<Scenario> scenarios = {
        {"backup-add", PrepareBackups, AddBackup, BackupsLoad},
        {"backup-remove", PrepareBackups, RemoveOldestBackup, BackupsLoad},
        {"import", PrepareImport, Import, ImportAgain, L"data"},
        {"settings", PrepareSettings, ChangeSettings, SettingsLoad},
        {"login-info", PrepareLoginInfo, ChangeLoginInfo, LoginInfoLoads},
    };
    return scenarios;
}

// Linear lookup by exact name, returning nullptr for an unknown scenario. The pointer stays valid
// because the list is a function-local static.
const Scenario* FindScenario(const std::string& name) {
    for (const Scenario& scenario : Scenarios())
        if (name == scenario.name) return &scenario;
    return nullptr;
}

}  // namespace nqx::client::crash
