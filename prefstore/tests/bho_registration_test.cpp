// The browser-helper registration written into Wine's registry and checked there, in both views.
#include <windows.h>

#include <gtest/gtest.h>

#include "bho_registration.h"
#include "win/handles.h"

namespace pf = nqx::prefstore;

namespace {

// An identity of our own, so that the test never meets the library's real entry.
const pf::BhoIdentity kTestBho{L"{6D1C3A52-90B4-4E7F-A1D2-3B4C5D6E7F80}",
                               L"{0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}", L"1.0"};
// Base of the helper-objects key; a class id is appended to form each entry.
const wchar_t kBhoKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";

// Removes the test identity's keys from both views before and after every test, so a failing test
// leaves nothing behind for the next one.
class BhoRegistrationTest : public ::testing::Test {
protected:
    BhoRegistrationTest() { RemoveAll(); }
    ~BhoRegistrationTest() override { RemoveAll(); }

    void RemoveAll() {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            RemoveTree(HKEY_CLASSES_ROOT, L"CLSID\\" + kTestBho.clsid, view);
            RemoveTree(HKEY_LOCAL_MACHINE, kBhoKey + kTestBho.clsid, view);
        }
    }
    // RegDeleteTreeW deletes a named subkey under an open parent, so the path is split at its last
    // backslash: "CLSID\{id}" opens "CLSID" and deletes "{id}".
    static void RemoveTree(HKEY root, const std::wstring& path, REGSAM view) {
        nqx::win::UniqueKey key;
        size_t slash = path.rfind(L'\\');
        if (::RegOpenKeyExW(root, path.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | view, key.put()) ==
            ERROR_SUCCESS) {
            ::RegDeleteTreeW(key.get(), path.substr(slash + 1).c_str());
        }
    }
    // A null name reads the default value. A missing key, a missing value or a non-string value
    // all read as "<missing>".
    static std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
        nqx::win::UniqueKey key;
        wchar_t text[1024] = {};
        DWORD size = sizeof(text);
        if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS ||
            ::RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
            return L"<missing>";
        }
        return text;
    }
    static void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value,
                          REGSAM view) {
        nqx::win::UniqueKey key;
        ASSERT_EQ(::RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | view, key.put()), ERROR_SUCCESS);
        ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    // One entry per registry view, each giving that view's library path.
    std::vector<pf::BhoView> views_{{KEY_WOW64_64KEY, L"C:\\Norqix\\res\\BHO\\x64\\ATLWithMFC.dll"},
                                    {KEY_WOW64_32KEY, L"C:\\Norqix\\res\\BHO\\x86\\ATLWithMFC.dll"}};
};

}  // namespace

// The check must fail before the write, so a passing check later comes only from this write.
TEST_F(BhoRegistrationTest, WrittenRegistrationPassesTheCheckInBothViews) {
    EXPECT_FALSE(pf::IsBhoRegistered(kTestBho, views_));
    ASSERT_TRUE(pf::WriteBhoRegistration(kTestBho, views_));
    EXPECT_TRUE(pf::IsBhoRegistered(kTestBho, views_));

    const std::wstring server = L"CLSID\\" + kTestBho.clsid + L"\\InprocServer32";
    // Each view's InprocServer32 default value holds that view's own library path.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, server, nullptr, KEY_WOW64_64KEY), views_[0].libraryPath);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, server, nullptr, KEY_WOW64_32KEY), views_[1].libraryPath);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, server, L"ThreadingModel", KEY_WOW64_32KEY), L"Apartment");
    // The Programmable key's default value must match this exact text.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"CLSID\\" + kTestBho.clsid + L"\\Programmable", nullptr,
                         KEY_WOW64_64KEY),
              L"(数值未设置)");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kBhoKey + kTestBho.clsid, nullptr, KEY_WOW64_32KEY), L"NQL");
}

// Each case changes one value that the registration owns. The ThreadingModel case differs only in
// letter case, so the check has to compare exactly.
TEST_F(BhoRegistrationTest, AnyDifferingValueFailsTheCheck) {
    struct Case {
        HKEY root;
        std::wstring path;
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {HKEY_CLASSES_ROOT, L"CLSID\\" + kTestBho.clsid + L"\\InprocServer32", nullptr, L"C:\\other.dll"},
        {HKEY_CLASSES_ROOT, L"CLSID\\" + kTestBho.clsid + L"\\InprocServer32", L"ThreadingModel",
         L"apartment"},
        {HKEY_CLASSES_ROOT, L"CLSID\\" + kTestBho.clsid + L"\\TypeLib", nullptr,
         L"{00000000-0000-0000-0000-000000000000}"},
        {HKEY_CLASSES_ROOT, L"CLSID\\" + kTestBho.clsid + L"\\Version", nullptr, L"2.0"},
        {HKEY_LOCAL_MACHINE, kBhoKey + kTestBho.clsid, nullptr, L"Norq科技"},
    };
    for (const Case& c : cases) {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            // The registration is rewritten before each change, so only one value differs in each
            // run of the check.
            ASSERT_TRUE(pf::WriteBhoRegistration(kTestBho, views_));
            SetString(c.root, c.path, c.name, c.value, view);
            EXPECT_FALSE(pf::IsBhoRegistered(kTestBho, views_))
                << c.path << " " << c.value << " view " << view;
        }
    }
    // Writing again repairs what the last case changed, and the check passes again.
    ASSERT_TRUE(pf::WriteBhoRegistration(kTestBho, views_));
    EXPECT_TRUE(pf::IsBhoRegistered(kTestBho, views_));
}

TEST_F(BhoRegistrationTest, EachViewIsItsOwn) {
    // Only the 32-bit view is written, so the check passes over that view alone and fails over
    // both.
    ASSERT_TRUE(pf::WriteBhoRegistration(kTestBho, {views_[1]}));
    EXPECT_TRUE(pf::IsBhoRegistered(kTestBho, {views_[1]}));
    EXPECT_FALSE(pf::IsBhoRegistered(kTestBho, views_));
}

TEST_F(BhoRegistrationTest, EmptyLibraryPathWritesNothing) {
    std::vector<pf::BhoView> unresolved{{KEY_WOW64_64KEY, L""}, {KEY_WOW64_32KEY, L"C:\\x86.dll"}};
    // One empty path makes the whole write fail before anything is written, even in the view whose
    // path is set.
    EXPECT_FALSE(pf::WriteBhoRegistration(kTestBho, unresolved));
    // Not even the CLSID key exists in the view that had a path.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"CLSID\\" + kTestBho.clsid, nullptr, KEY_WOW64_32KEY),
              L"<missing>");
    EXPECT_FALSE(pf::IsBhoRegistered(kTestBho, unresolved));
}

TEST(BhoViews, TheLibrariesBesideTheProgramForEachViewOfThisSystem) {
    std::vector<pf::BhoView> views = pf::BhoViewsOfThisSystem();
    ASSERT_EQ(views.size(), 2u);  // the tests run as a 64-bit program
    EXPECT_EQ(views[0].viewFlag, static_cast<REGSAM>(KEY_WOW64_64KEY));
    EXPECT_TRUE(views[0].libraryPath.ends_with(L"\\res\\BHO\\x64\\ATLWithMFC.dll"));
    EXPECT_EQ(views[1].viewFlag, static_cast<REGSAM>(KEY_WOW64_32KEY));
    EXPECT_TRUE(views[1].libraryPath.ends_with(L"\\res\\BHO\\x86\\ATLWithMFC.dll"));
}
