// Functions of system libraries bound on first use: found in the system folder, null for a
// function or a library that is not there, and the library left loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win/system_library.h"

namespace {

TEST(SystemLibrary, BindsFunctionsOfSystemLibrariesAndNothingElse) {
    struct Case {
        const wchar_t* file;
        const char* name;
        bool found;
    } cases[] = {
        {L"urlmon.dll", "CreateUri", true},
        {L"comdlg32.dll", "GetOpenFileNameW", true},
        {L"urlmon.dll", "NoSuchFunction", false},
        {L"nqx_no_such_library.dll", "CreateUri", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nqx::win::SystemLibraryProc(c.file, c.name) != nullptr, c.found) << c.name;
    }
    // Loaded from the system folder, and still loaded once bound.
    HMODULE urlmon = ::GetModuleHandleW(L"urlmon.dll");
    ASSERT_NE(urlmon, nullptr);
    wchar_t path[MAX_PATH] = {}, system[MAX_PATH] = {};
    ::GetModuleFileNameW(urlmon, path, MAX_PATH);
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(::CompareStringOrdinal(path, lstrlenW(system), system, -1, TRUE), CSTR_EQUAL) << path;

    using CreateUriFn = HRESULT(WINAPI*)(LPCWSTR, DWORD, DWORD_PTR, IUnknown**);
    EXPECT_EQ(reinterpret_cast<void*>(nqx::win::SystemFunction<CreateUriFn>(L"urlmon.dll", "CreateUri")),
              reinterpret_cast<void*>(::GetProcAddress(urlmon, "CreateUri")));
}

// A library planted beside the program under a name the system folder does not have is found by a
// plain LoadLibrary, never by the binding, which looks in the system folder only.
TEST(SystemLibrary, IgnoresALibraryPlantedBesideTheProgram) {
    wchar_t program[MAX_PATH] = {}, source[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring planted(program);
    planted.resize(planted.find_last_of(L'\\') + 1);
    planted += L"nqx_planted_version.dll";
    ASSERT_GT(::GetSystemDirectoryW(source, MAX_PATH), 0u);
    ASSERT_TRUE(::CopyFileW((std::wstring(source) + L"\\version.dll").c_str(), planted.c_str(), FALSE));

    EXPECT_EQ(nqx::win::SystemLibraryProc(L"nqx_planted_version.dll", "GetFileVersionInfoW"), nullptr);
    HMODULE plain = ::LoadLibraryW(L"nqx_planted_version.dll");  // the search a plain import would make
    EXPECT_NE(plain, nullptr)
        << "the plant is not where a plain search looks: the check above proves nothing";
    if (plain) ::FreeLibrary(plain);
    ::DeleteFileW(planted.c_str());
}

}  // namespace
