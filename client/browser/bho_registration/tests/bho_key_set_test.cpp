#include "bho_key_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_registry.h"

namespace nqx::bho {
namespace {

const std::wstring kFolder = L"C:\\Program Files\\Norqal\\";

std::wstring ReadText(HKEY base, const std::wstring& path, const wchar_t* name = nullptr) {
    wchar_t text[1024] = {};
    DWORD size = sizeof(text);
    if (::RegGetValueW(base, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return text;
}

void SetValue(HKEY base, const std::wstring& path, const wchar_t* name, DWORD type,
              const std::wstring& text) {
    ASSERT_EQ(::RegSetKeyValueW(base, path.c_str(), name, type, text.c_str(),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

const std::wstring kClass = std::wstring(L"CLSID\\") + kBhoClsid;
const std::wstring kHelper =
    std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\") +
    kBhoClsid;

class BhoKeySet : public ::testing::Test {
protected:
    test::TestRegistry registry_;
};

TEST_F(BhoKeySet, EachBuildIsRegisteredInItsOwnViewAndPassesTheCheck) {
    const RegistryBase base = registry_.base();
    ASSERT_TRUE(WriteBhoKeys(base, kFolder, true));
    EXPECT_TRUE(CheckBhoKeys(base, true));

    EXPECT_EQ(ReadText(base.view64.classesRoot, kClass + L"\\InprocServer32"), kFolder + L"x64\\NQX_BHO.dll");
    EXPECT_EQ(ReadText(base.view32.classesRoot, kClass + L"\\InprocServer32"), kFolder + L"x86\\NQX_BHO.dll");
    EXPECT_EQ(
        ReadText(base.view64.classesRoot, std::wstring(L"Wow6432Node\\") + kClass + L"\\InprocServer32"),
        kFolder + L"x86\\NQX_BHO.dll");
    EXPECT_EQ(ReadText(base.view64.localMachine,
                       std::wstring(L"SOFTWARE\\Classes\\WOW6432Node\\") + kClass + L"\\InprocServer32"),
              kFolder + L"x86\\NQX_BHO.dll");
    for (HKEY machine : {base.view64.localMachine, base.view32.localMachine}) {
        EXPECT_EQ(ReadText(machine, kHelper), L"NQX_BHO");
        DWORD noExplorer = 0;
        DWORD size = sizeof(noExplorer);
        ASSERT_EQ(::RegGetValueW(machine, kHelper.c_str(), L"NoExplorer", RRF_RT_REG_DWORD, nullptr,
                                 &noExplorer, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(noExplorer, 1u);
    }
    EXPECT_EQ(ReadText(base.view32.classesRoot, kClass), L"NQX_BHO");
    EXPECT_EQ(ReadText(base.view32.classesRoot, kClass + L"\\InprocServer32", L"ThreadingModel"),
              L"Apartment");
    EXPECT_EQ(ReadText(base.view32.classesRoot, kClass + L"\\Programmable"), kProgrammableText);
    EXPECT_EQ(ReadText(base.view32.classesRoot, kClass + L"\\TypeLib"), kBhoLibid);
    EXPECT_EQ(ReadText(base.view32.classesRoot, kClass + L"\\Version"), L"1.0");
}

TEST_F(BhoKeySet, ThirtyTwoBitWindowsGetsNoSixtyFourBitPath) {
    const RegistryBase base = registry_.base();
    ASSERT_TRUE(WriteBhoKeys(base, kFolder, false));
    EXPECT_TRUE(CheckBhoKeys(base, false));
    EXPECT_EQ(ReadText(base.view64.classesRoot, kClass), L"<missing>");
    EXPECT_EQ(ReadText(base.view64.classesRoot, std::wstring(L"SOFTWARE\\Classes\\") + kClass), L"<missing>");
    EXPECT_EQ(ReadText(base.view32.classesRoot, kClass + L"\\InprocServer32"), kFolder + L"x86\\NQX_BHO.dll");
    // The 64-bit entries are what a 64-bit Windows is checked for as well.
    EXPECT_FALSE(CheckBhoKeys(base, true));
}

TEST_F(BhoKeySet, AnEmptyFolderWritesNothing) {
    const RegistryBase base = registry_.base();
    EXPECT_FALSE(WriteBhoKeys(base, L"", true));
    EXPECT_EQ(ReadText(base.view64.classesRoot, kClass), L"<missing>");
    EXPECT_EQ(ReadText(base.view32.localMachine, kHelper), L"<missing>");
}

TEST_F(BhoKeySet, AKeyThatCannotBeCreatedFailsTheWrite) {
    EXPECT_FALSE(WriteBhoKeys(registry_.unwritableBase(), kFolder, true));
    EXPECT_FALSE(CheckBhoKeys(registry_.base(), true));
}

TEST_F(BhoKeySet, WritingAgainRepairsWhatWasRemoved) {
    const RegistryBase base = registry_.base();
    ASSERT_TRUE(WriteBhoKeys(base, kFolder, true));
    ASSERT_EQ(::RegDeleteTreeW(base.view32.classesRoot, kClass.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(::RegDeleteTreeW(base.view64.localMachine, kHelper.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(CheckBhoKeys(base, true));
    ASSERT_TRUE(WriteBhoKeys(base, kFolder, true));
    EXPECT_TRUE(CheckBhoKeys(base, true));
}

struct Change {
    const char* what;
    std::function<void(const RegistryBase&)> apply;
    bool stillRegistered;
};

TEST_F(BhoKeySet, CheckJudgesEachChangedValue) {
    const std::wstring inproc = kClass + L"\\InprocServer32";
    const Change changes[] = {
        {"build of another folder",
         [&](const RegistryBase& b) {
             SetValue(b.view64.classesRoot, inproc, nullptr, REG_SZ, L"D:\\elsewhere\\NQX_BHO.dll");
         },
         true},
        {"file name in another letter case",
         [&](const RegistryBase& b) {
             SetValue(b.view32.classesRoot, inproc, nullptr, REG_SZ, L"C:\\x86\\nqx_bho.dll");
         },
         false},
        {"file named twice",
         [&](const RegistryBase& b) {
             SetValue(b.view64.classesRoot, inproc, nullptr, REG_SZ, L"C:\\NQX_BHO.dll\\NQX_BHO.dll");
         },
         false},
        {"path not ending with the file",
         [&](const RegistryBase& b) {
             SetValue(b.view64.classesRoot, inproc, nullptr, REG_SZ, L"C:\\NQX_BHO.dll.old");
         },
         false},
        {"helper name as REG_EXPAND_SZ",
         [&](const RegistryBase& b) {
             SetValue(b.view32.localMachine, kHelper, nullptr, REG_EXPAND_SZ, L"NQX_BHO");
         },
         true},
        {"NoExplorer as text",
         [&](const RegistryBase& b) {
             SetValue(b.view64.localMachine, kHelper, L"NoExplorer", REG_SZ, L"1");
         },
         false},
        {"class name in another case",
         [&](const RegistryBase& b) { SetValue(b.view64.classesRoot, kClass, nullptr, REG_SZ, L"nqx_bho"); },
         false},
        {"threading model changed",
         [&](const RegistryBase& b) {
             SetValue(b.view32.classesRoot, inproc, L"ThreadingModel", REG_SZ, L"Both");
         },
         false},
        {"version changed",
         [&](const RegistryBase& b) {
             SetValue(b.view64.classesRoot, kClass + L"\\Version", nullptr, REG_SZ, L"2.0");
         },
         false},
        {"type library removed",
         [&](const RegistryBase& b) {
             ::RegDeleteTreeW(b.view32.classesRoot, (kClass + L"\\TypeLib").c_str());
         },
         false},
        {"Programmable removed (never read)",
         [&](const RegistryBase& b) {
             ::RegDeleteTreeW(b.view64.classesRoot, (kClass + L"\\Programmable").c_str());
         },
         true},
        {"32-bit helper entry removed",
         [&](const RegistryBase& b) { ::RegDeleteTreeW(b.view32.localMachine, kHelper.c_str()); }, false},
        {"over-long class name",
         [&](const RegistryBase& b) {
             SetValue(b.view64.classesRoot, kClass, nullptr, REG_SZ, std::wstring(300, L'N'));
         },
         false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        test::TestRegistry registry;
        const RegistryBase base = registry.base();
        ASSERT_TRUE(WriteBhoKeys(base, kFolder, true));
        change.apply(base);
        EXPECT_EQ(CheckBhoKeys(base, true), change.stillRegistered);
    }
}

}  // namespace
}  // namespace nqx::bho
