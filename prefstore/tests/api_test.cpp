// The exported facade, used from another module as the client uses it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "PrefstoreAPI.h"
#include "file_text.h"
#include "temp_folder.h"
#include "win/handles.h"

namespace fs = std::filesystem;

namespace {

// Gives the folder of the running test program, taken from its own module path. The zero-filled
// buffer means a failed call yields an empty path.
fs::path ProgramFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return fs::path(path).parent_path();
}

// Converts to the system ANSI code page, the form GetAppPath returns. The length passed is sizeof
// - 1, so the last byte always stays a terminator.
std::string Ansi(const std::wstring& wide) {
    char text[4096] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof(text) - 1, nullptr, nullptr);
    return text;
}

// Runs a program and gives back what it wrote to its standard output.
std::string RunAndCapture(const std::wstring& program) {
    // bInheritHandle is TRUE so that the child can inherit the write end of the pipe.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    nqx::win::UniqueHandle readEnd, writeEnd;
    if (!::CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return "<no pipe>";
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.get();
    // Standard error goes into the same pipe, so any error text the child prints shows up in the
    // compared output.
    si.hStdError = writeEnd.get();
    PROCESS_INFORMATION pi{};
    // The program path is quoted because the install folders used below contain spaces.
    // CreateProcessW may modify the command line, so it is given a writable buffer through data().
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &si, &pi)) {
        return "<did not start>";
    }
    nqx::win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // Closing the parent's copy of the write end is needed so that ReadFile returns end of file
    // once the child exits; without it the read loop would block forever.
    writeEnd.reset();
    std::string out;
    char buffer[512];
    DWORD n = 0;
    while (::ReadFile(readEnd.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) out.append(buffer, n);
    ::WaitForSingleObject(process.get(), 30000);
    // Output is collected until the pipe closes, and then the process gets up to 30 seconds to
    // exit.
    return out;
}

// An absent key reads as the empty default "".
std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t text[2048] = {};
    ::GetPrivateProfileStringW(section, key, L"", text, 2048, file.c_str());
    return text;
}

}  // namespace

// In a process of its own, where nothing has made the library's object yet, whatever order the
// tests of this program run in.
TEST(PrefstoreApi, ResPathWorksBeforeInstance) {
    // The expected folder ends with a backslash, as the probe's first two lines both begin with
    // it.
    const std::string expected = Ansi(ProgramFolder().wstring() + L"\\");
    // In text mode the probe's "\n" comes out as "\r\n". Its third line, "none", means that
    // neither an earlier call nor res_path itself created the library's object.
    EXPECT_EQ(RunAndCapture((ProgramFolder() / L"prefstore_path_probe.exe").wstring()),
              expected + "res\\setting.json\r\n" + expected + "\r\nnone\r\n");
    // In this process as well, res_path is the program folder joined with the relative path.
    EXPECT_EQ(PrefstoreAPI::res_path(L"res\\setting.json"),
              (ProgramFolder() / L"res\\setting.json").wstring());
}

TEST(PrefstoreApi, InstanceIsOneObjectForTheProcess) {
    PrefstoreAPI* api = PrefstoreAPI::Instance();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(PrefstoreAPI::Instance(), api);
    // The static m_pObj holds the same pointer that Instance returns, and m_pprefstore is set once
    // Instance has run.
    EXPECT_EQ(PrefstoreAPI::m_pObj, api);
    EXPECT_NE(PrefstoreAPI::m_pprefstore, nullptr);
    *api = *PrefstoreAPI::Instance();  // assignment copies nothing
    EXPECT_EQ(PrefstoreAPI::Instance(), api);
}

TEST(PrefstoreApi, ApplicationFolderIsTheProgramsFolderUnderAnyName) {
    EXPECT_EQ(PrefstoreAPI::GetAppPath(), Ansi(ProgramFolder().wstring() + L"\\"));

    // The probe copied beside a copy of the library, as the client and as a renamed program.
    nqx::test::TempFolder temp;
    // Each name gets its own folder with a space in its name, so the reported folder has to come
    // from the probe's actual path and not from a fixed program name.
    for (const wchar_t* name : {L"NQLClient.exe", L"Renamed.exe", L"OldNQLClient.exe"}) {
        fs::path folder = temp.path() / (std::wstring(L"install ") + name + L".d");
        fs::create_directories(folder);
        fs::copy_file(ProgramFolder() / L"prefstore_path_probe.exe", folder / name);
        // Only libraries that exist are copied. Windows searches the program's own folder for
        // libraries first, so the copies beside the probe are the ones it loads.
        for (const wchar_t* dll : {L"Prefstore.dll", L"NQLComm.dll"}) {
            if (fs::exists(ProgramFolder() / dll)) fs::copy_file(ProgramFolder() / dll, folder / dll);
        }
        std::string expected = Ansi(folder.wstring() + L"\\");
        EXPECT_EQ(RunAndCapture((folder / name).wstring()),
                  expected + "res\\setting.json\r\n" + expected + "\r\nnone\r\n")
            << Ansi(name);
    }
}

TEST(PrefstoreApi, ReadsTheShippedLayoutThroughTheFacade) {
    PrefstoreAPI* api = PrefstoreAPI::Instance();
    RESCOMM config;
    Simulation simulation{true, true, true, true, true};
    // is_show_icon stays false until GetResConfig has read a configuration.
    EXPECT_FALSE(api->is_show_icon());
    ASSERT_TRUE(api->GetResConfig("common\\ResConfig.xml", config));
    EXPECT_EQ(config.SysBtn.column, 4);
    EXPECT_TRUE(api->is_show_icon());
    // Every field starts as true, so a false Version proves that the file was read and set it.
    ASSERT_TRUE(api->ParseSimulationCfg("Common\\Simulation.xml", simulation));
    EXPECT_FALSE(simulation.Version);
    // A missing file makes GetResConfig return false.
    EXPECT_FALSE(api->GetResConfig("common\\Missing.xml", config));
}

TEST(PrefstoreApi, InstallPathGoesIntoTheConnectionFileBesideTheClientsEntries) {
    std::string userPath = PrefstoreAPI::GetUserPath();
    ASSERT_FALSE(userPath.empty());
    fs::path dataFolder(userPath);
    ASSERT_TRUE(fs::is_directory(dataFolder));
    std::wstring file = (dataFolder / L"NQXConnection.ini").wstring();
    // The file's bytes are saved here and written back at the end, so the test leaves the user's
    // connection file as it found it.
    std::string before = nqx::test::ReadFileBytes(file);
    ::WritePrivateProfileStringW(L"CONNECTION", L"NQXPath", L"C:\\old\\", file.c_str());
    ::WritePrivateProfileStringW(L"APPPATH", L"NQXPath", L"C:\\client\\", file.c_str());

    // SaveAppInstallPath replaces the CONNECTION entry with this program's folder and leaves the
    // APPPATH entry, which holds the client's own value, unchanged.
    EXPECT_TRUE(PrefstoreAPI::Instance()->SaveAppInstallPath());
    EXPECT_EQ(IniValue(file, L"CONNECTION", L"NQXPath"), ProgramFolder().wstring() + L"\\");
    EXPECT_EQ(IniValue(file, L"APPPATH", L"NQXPath"), L"C:\\client\\");
    nqx::test::WriteFileBytes(file, before);
}

TEST(PrefstoreApi, LoginInformationRoundTripsAndTheBindTokenIsProtected) {
    PrefstoreAPI* api = PrefstoreAPI::Instance();
    // The section name includes the process id, so parallel runs do not share entries. The section
    // is deleted at the end.
    const std::string section = "PFTEST" + std::to_string(::GetCurrentProcessId());
    const std::string token = "8E1F00A2B3C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5E6F708192A3B4C5D6E";
    ASSERT_TRUE(api->Set_AccountInfo(section, "138****5678"));
    ASSERT_TRUE(api->Set_BTokenInfo(section, token));
    // 128-byte buffers, the size the facade's getters write into.
    char account[128] = {}, bindToken[128] = {};
    ASSERT_TRUE(api->Get_AccountInfo(section, account));
    ASSERT_TRUE(api->Get_BTokenInf(section, bindToken));
    EXPECT_STREQ(account, "138****5678");
    EXPECT_EQ(std::string(bindToken), token);

    std::wstring file = (fs::path(PrefstoreAPI::GetUserPath()) / L"LoginInfo.ini").wstring();
    // The first 12 characters of the token do not appear in the file, which shows it is not stored
    // in clear.
    EXPECT_EQ(nqx::test::ReadFileBytes(file).find(token.substr(0, 12)), std::string::npos);
    // Widening character by character is enough because the section name is ASCII.
    std::wstring wideSection(section.begin(), section.end());
    ::WritePrivateProfileStringW(wideSection.c_str(), nullptr, nullptr, file.c_str());
}

namespace {

const wchar_t kLibraryBhoClass[] = L"CLSID\\{2E45CE59-05F8-4DE2-B0CC-2A93B253F218}";
const wchar_t kLibraryBhoEntry[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\"
    L"{2E45CE59-05F8-4DE2-B0CC-2A93B253F218}";

// Reads the key's default value as a string. The size is given in bytes, and any failure gives
// "<missing>".
std::wstring RegistryText(HKEY root, const std::wstring& path, REGSAM view) {
    nqx::win::UniqueKey key;
    wchar_t text[1024] = {};
    DWORD size = sizeof(text);
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS ||
        ::RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return text;
}

void SetRegistryText(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& value) {
    nqx::win::UniqueKey key;
    ASSERT_EQ(::RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | view, key.put()), ERROR_SUCCESS);
    ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Deletes the library's entries from both registry views, so the next registration starts from
// nothing.
void RemoveLibraryBho() {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kLibraryBhoEntry, view, 0);
        nqx::win::UniqueKey classes;
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_ALL_ACCESS | view, classes.put()) ==
            ERROR_SUCCESS) {
            ::RegDeleteTreeW(classes.get(), L"{2E45CE59-05F8-4DE2-B0CC-2A93B253F218}");
        }
    }
}

}  // namespace

TEST(PrefstoreApi, HelperRegistrationIsWrittenOnceAndThenFoundInPlace) {
    RemoveLibraryBho();
    PrefstoreAPI* api = PrefstoreAPI::Instance();
    // With the entries removed, RegBhoInfo writes them again, with each view's server pointing at
    // that view's library under the program's res folder.
    api->RegBhoInfo();
    const std::wstring server = std::wstring(kLibraryBhoClass) + L"\\InprocServer32";
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, server, KEY_WOW64_64KEY),
              PrefstoreAPI::res_path(L"res\\BHO\\x64\\ATLWithMFC.dll"));
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, server, KEY_WOW64_32KEY),
              PrefstoreAPI::res_path(L"res\\BHO\\x86\\ATLWithMFC.dll"));
    // The helper-objects entry is checked in the 32-bit view.
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kLibraryBhoEntry, KEY_WOW64_32KEY), L"NQL");

    // The check finds the registration in place, so a second call writes nothing: a value that
    // the check does not look at keeps what was put there.
    SetRegistryText(HKEY_CLASSES_ROOT, kLibraryBhoClass, KEY_WOW64_64KEY, L"marker");
    api->RegBhoInfo();
    // The marker survived the second call, which shows that RegBhoInfo skipped writing once its
    // check passed.
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, kLibraryBhoClass, KEY_WOW64_64KEY), L"marker");
    RemoveLibraryBho();
}
