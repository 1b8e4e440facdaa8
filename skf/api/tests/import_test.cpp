// A program linked against NQL_GM_7702's import library, as a GM/T application is built: it starts
// (the loader finds the DLL by its file name), and the DLL's export directory keeps its own name.
#include <windows.h>

#include <gtest/gtest.h>

#include "skf_interface.h"

namespace {

TEST(SkfImportLibrary, ProgramsLinkedAgainstItLoadTheFileWhoseExportsKeepTheirName) {
    // Bound through the import library: reaching here means the loader found the file.
    DEVHANDLE dev = nullptr;
    EXPECT_EQ(SKF_ConnectDev(nullptr, &dev), 0x0A000005u);

    const auto* base = reinterpret_cast<const uint8_t*>(::GetModuleHandleW(L"NQL_GM_7702.dll"));
    ASSERT_NE(base, nullptr);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    // The linker writes the module name with the extension it gives every DLL.
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "VezUdAze.dll");
}

}  // namespace
