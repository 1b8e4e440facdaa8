// The install layout the build makes (build/<preset>/install, beside bin): the client with every
// DLL it imports, and both builds of the browser helper object where the client's check looks for
// them, each of the right machine, with their source copies for a repair.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bho_builds.h"
#include "bho_library.h"

namespace nqx::bho::test {
namespace {

namespace fs = std::filesystem;

fs::path InstallFolder() {
    return fs::path(BinFolder()).parent_path().parent_path() / L"install";
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The machine a PE file is built for; 0 when it is none.
WORD MachineOf(const fs::path& path) {
    const std::string bytes = Bytes(path);
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
    LONG offset = 0;
    std::memcpy(&offset, bytes.data() + 0x3C, sizeof(offset));
    if (offset < 0 || static_cast<size_t>(offset) + 6 > bytes.size()) return 0;
    if (bytes.compare(static_cast<size_t>(offset), 4, std::string("PE\0\0", 4)) != 0) return 0;
    WORD machine = 0;
    std::memcpy(&machine, bytes.data() + offset + 4, sizeof(machine));
    return machine;
}

// The DLL names a module imports, read from its import table as the loader maps it.
std::vector<std::string> ImportsOf(const fs::path& path) {
    std::vector<std::string> names;
    HMODULE image = ::LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image) return names;
    const auto* base = reinterpret_cast<const BYTE*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress != 0) {
        for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
             entry->Name != 0; ++entry)
            names.emplace_back(reinterpret_cast<const char*>(base + entry->Name));
    }
    ::FreeLibrary(image);
    return names;
}

bool IsSystemDll(const std::string& name) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    return fs::exists(fs::path(system) / name);
}

TEST(InstallLayout, TheClientFindsEveryDllItImportsBesideItOrInTheSystem) {
    const fs::path install = InstallFolder();
    for (const wchar_t* program : {L"NQLClient.exe", L"FixBho.exe", L"NQL_GM_7702.dll", L"VxImpl.dll"}) {
        SCOPED_TRACE(fs::path(program).string());
        ASSERT_TRUE(fs::exists(install / program)) << "missing from " << install.string();
        const std::vector<std::string> imports = ImportsOf(install / program);
        EXPECT_FALSE(imports.empty());
        for (const std::string& dll : imports)
            EXPECT_TRUE(fs::exists(install / dll) || IsSystemDll(dll))
                << dll << " is neither beside it nor a system DLL";
    }
    EXPECT_TRUE(fs::exists(install / L"common" / L"SysRecommend.xml"));
    EXPECT_TRUE(fs::exists(install / L"res" / L"setting.json"));
}

TEST(InstallLayout, BothHelperBuildsAreWhereTheClientLooksWithTheirSourceCopies) {
    const fs::path install = InstallFolder();
    const std::string built = Bytes(DllPath());
    for (const fs::path& x64 :
         {install / L"x64" / L"NQX_BHO.dll", install / L"AccessoryFile" / L"x64" / L"NQX_BHO.dll"}) {
        EXPECT_EQ(MachineOf(x64), IMAGE_FILE_MACHINE_AMD64) << x64.string();
        EXPECT_EQ(Bytes(x64), built) << x64.string();
    }
    const fs::path x86 = install / L"x86" / L"NQX_BHO.dll";
    if (!fs::exists(x86)) {
        // The x86 build comes from the win32 preset, which this build folder cannot make itself.
        EXPECT_FALSE(AreBhoBuildsPresent(install.wstring() + L"\\"));
        GTEST_SKIP() << "no x86\\NQX_BHO.dll: build the win32 preset before this one";
    }
    EXPECT_EQ(MachineOf(x86), IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(Bytes(install / L"AccessoryFile" / L"x86" / L"NQX_BHO.dll"), Bytes(x86));
    EXPECT_TRUE(AreBhoBuildsPresent(install.wstring() + L"\\"));
}

}  // namespace
}  // namespace nqx::bho::test
