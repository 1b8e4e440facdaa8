// DataConver: conversions, numbers, GUID and time stamp, control trees, folder listings and the
// system's file and folder dialogs (driven from a second thread as a person would).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "NQLWidgets.h"
#include "temp_folder.h"
#include "test_driver.h"

using namespace DuiLib;

namespace {

// The caller owns the root of the parsed tree through the unique_ptr; callers assert it is
// non-null before use.
std::unique_ptr<CControlUI> Build(const wchar_t* xml) {
    CDialogBuilder builder;
    return std::unique_ptr<CControlUI>(builder.Create(xml));
}

using nqx::test::TempFolder;

// A one-byte file in the folder; returns its path.
std::wstring PutFile(const TempFolder& folder, const std::wstring& name) {
    const std::wstring full = (folder / name).wstring();
    // The temporary stream writes one byte and closes at the end of the statement, so the file is
    // complete before the code under test reads it.
    std::ofstream(full.c_str()) << "x";
    return full;
}

std::string Narrow(const TempFolder& folder) {
    // Uses the conversion under test because the folder listings take narrow paths.
    return DataConver::DuiStringToString(folder.wide().c_str());
}

// Finds a visible dialog of this process whose caption or any child text is the text given.
HWND FindDialog(const std::wstring& text, UINT timeoutMs) {
    DWORD end = ::GetTickCount() + timeoutMs;
    // The signed difference survives a GetTickCount wrap: with end 5 and now 0xFFFFFFF0, 5 −
    // 0xFFFFFFF0 is 21, still positive.
    while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
        HWND w = NULL;
        // Both the open-file dialog and the folder browser run under the standard dialog class
        // "#32770".
        while ((w = ::FindWindowExW(NULL, w, L"#32770", NULL)) != NULL) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            // Skips dialogs of other processes and hidden ones, so only this test's visible dialog
            // can match.
            if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(w)) continue;
            wchar_t caption[256] = {};
            ::GetWindowTextW(w, caption, 256);
            if (text == caption) return w;
            // Also checks child windows, for dialogs whose given text appears in a control instead
            // of the caption.
            for (HWND c = ::GetWindow(w, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                ::GetWindowTextW(c, caption, 256);
                if (text == caption) return w;
            }
        }
        ::Sleep(20);
    }
    return NULL;
}

}  // namespace

TEST(DataConver, NumbersFromTextAndBack) {
    struct Case {
        const wchar_t* text;
        int value;
    } cases[] = {{L"42abc", 42}, {L"abc", 0}, {L"  -7", -7},
                 {L"+13", 13},   {L"", 0},    {L"99999999999", INT_MAX}};
    for (const Case& c : cases) EXPECT_EQ(DataConver::DuiStringToInt(c.text), c.value) << c.value;
    // Truncated to 16 bits: 70000 − 65536 = 4464.
    EXPECT_EQ(DataConver::DuiStringToShort(L"70000"), 4464);
    EXPECT_EQ(DataConver::DuiStringToShort(L"-2"), -2);
    EXPECT_EQ(DataConver::IntToDuiString(-15), L"-15");
    EXPECT_EQ(DataConver::IntToDuiString(INT_MIN), L"-2147483648");
}

TEST(DataConver, TextConversionsRoundTripAndRestoreTheLocale) {
    EXPECT_EQ(DataConver::StringToDuiString("Norqal 7702"), L"Norqal 7702");
    EXPECT_EQ(DataConver::DuiStringToString(L"Norqal 7702"), "Norqal 7702");
    EXPECT_EQ(DataConver::StringToDuiString(""), L"");
    // A byte above 0x7F survives the trip through the wide form.
    EXPECT_EQ(DataConver::DuiStringToString(DataConver::StringToDuiString("a\xe9z")), "a\xe9z");
    std::string before = std::setlocale(LC_ALL, nullptr);
    std::string narrow = "token-01";
    std::wstring wide = L"token-01";
    EXPECT_EQ(DataConver::t_str2ws_mbstowcs_s(narrow), L"token-01");
    EXPECT_EQ(DataConver::t_ws2str_wcstombs_s(wide), "token-01");
    // Under "chs" the narrow side is GBK, whatever the system's code page.
    std::string gbk = "\xd5\xc5\xce\xb0";
    std::wstring chinese = L"张伟";
    EXPECT_EQ(DataConver::t_str2ws_mbstowcs_s(gbk), L"张伟");
    EXPECT_EQ(DataConver::t_ws2str_wcstombs_s(chinese), gbk);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(DataConver, GuidAndTimeStampHaveTheirShapes) {
    std::string a = DataConver::NewGUID(), b = DataConver::NewGUID();
    // 32 characters are the GUID's hex digits, with no braces or dashes.
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        // Positions 12 to 15 are the third group: 8 + 4 characters precede it.
        bool lower = i >= 12 && i < 16;  // the third group is written in lower case
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) ||
                    (lower ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'F')))
            << a;
    }
    std::string stamp = DataConver::GetTimestap();
    ASSERT_EQ(stamp.size(), 14u);
    for (char c : stamp) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)));
    EXPECT_EQ(stamp.substr(0, 2), "20");
}

TEST(DataConver, EnablingAndHidingReachEveryControlOfALayout) {
    auto root = Build(
        L"<VerticalLayout><List name=\"list\"><ListContainerElement name=\"row\"><Button name=\"b1\" />"
        L"<Button name=\"b2\" /></ListContainerElement></List><Button name=\"b3\" /></VerticalLayout>");
    ASSERT_TRUE(root);
    // Disabling reaches nested controls: the list, its row and the buttons inside the row.
    DataConver::SetControlUIEnable(root.get(), false);
    for (const wchar_t* n : {L"list", L"row", L"b1", L"b2", L"b3"})
        EXPECT_FALSE(root->FindControlByName(n)->IsEnabled()) << n;
    DataConver::SetProtocolAbled(root.get());
    EXPECT_TRUE(root->FindControlByName(L"b3")->IsEnabled());
    EXPECT_TRUE(root->FindControlByName(L"list")->IsEnabled());
    EXPECT_FALSE(root->FindControlByName(L"b1")->IsEnabled());  // rows are not among its classes
    DataConver::SetControlVisable(root.get(), false);
    EXPECT_FALSE(root->FindControlByName(L"b3")->IsVisible());

    auto box = Build(L"<Container><Button name=\"inner\" /></Container>");
    DataConver::SetProtocolEnabled(box.get());
    // Afterwards the container itself is disabled while its button is enabled, although Build
    // creates both enabled.
    EXPECT_FALSE(box->IsEnabled());
    EXPECT_TRUE(box->FindControlByName(L"inner")->IsEnabled());
}

// The button switch is kept as callers know it: it answers 0 and leaves the button as it was, in
// either direction (windows that call it enable their buttons themselves).
TEST(DataConver, ButtonSwitchLeavesTheButtonAsItWas) {
    auto root = Build(L"<Button name=\"b\" />");
    ASSERT_TRUE(root);
    auto* button = static_cast<DuiLib::CButtonUI*>(root.get());
    EXPECT_EQ(DataConver::SetControlBtnUIEnable(button, false), 0);
    EXPECT_TRUE(button->IsEnabled());
    button->SetEnabled(false);
    EXPECT_EQ(DataConver::SetControlBtnUIEnable(button, true), 0);
    EXPECT_FALSE(button->IsEnabled());
    // A null button is accepted and also answers 0.
    EXPECT_EQ(DataConver::SetControlBtnUIEnable(nullptr, true), 0);
}

TEST(DataConver, ListsXmlFilesAndSubfoldersOfAFolder) {
    TempFolder folder;
    PutFile(folder, L"a.xml");
    PutFile(folder, L"b.txt");
    PutFile(folder, L"c.xml");
    std::filesystem::create_directory(folder / L"sub");
    std::filesystem::create_directory(folder / L".hidden");
    // The seed entry stays first and matches are appended after it: only .xml files, never
    // folders. Sorting from index 1 makes no assumption about listing order.
    std::vector<std::string> files = DataConver::FindAllFile(Narrow(folder), {"given"});
    std::sort(files.begin() + 1, files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"given", "a.xml", "c.xml"}));
    // Only "sub" is listed: the dot-named folder is left out.
    EXPECT_EQ(DataConver::FindAllFolder(Narrow(folder), {}), std::vector<std::string>{"sub"});
    // A missing folder returns the seed unchanged.
    EXPECT_EQ(DataConver::FindAllFile(Narrow(folder) + "\\missing", {"kept"}),
              std::vector<std::string>{"kept"});
}

TEST(DataConver, TrimmingDropsOuterSpacesOnly) {
    EXPECT_EQ(DataConver::rtrim_lc("  a b  "), "  a b");
    EXPECT_EQ(DataConver::ltrim_lc("  a b  "), "a b  ");
    EXPECT_EQ(DataConver::trim_lc("  a b  "), "a b");
    // Text that is all spaces trims to an empty string.
    EXPECT_EQ(DataConver::trim_lc("   "), "");
}

TEST(FileDialogs, OpenFileDialogGivesTheChosenFileOrNothingOnCancel) {
    TempFolder folder;
    std::wstring file = PutFile(folder, L"backup.zip");
    // Built with an explicit length so the NUL separators stay inside the string instead of ending
    // it at the first NUL.
    const std::wstring filter(L"所有文件\0*.*\0Zip Files(*.zip)\0*.zip\0\0", 37);
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);

    // GetFilePath blocks this thread inside the modal dialog, so a second thread finds the dialog
    // and cancels it; the expected result is empty.
    std::thread cancel([] {
        if (HWND dlg = FindDialog(L"请选择备份文件", 10000)) ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(DataConver::GetFilePath(filter, L"请选择备份文件", owner), L"");
    cancel.join();

    std::thread choose([&] {
        HWND dlg = FindDialog(L"请选择备份文件", 10000);
        if (!dlg) return;
        // The file name field: cmb13 in the Explorer-style dialog, edt1 in the old one.
        auto typeName = [dlg](const std::wstring& name) {
            // SetDlgItemTextW fails when the dialog has no control with that id, and then the
            // other id is tried.
            if (!::SetDlgItemTextW(dlg, 0x47C, name.c_str())) ::SetDlgItemTextW(dlg, 0x480, name.c_str());
        };
        // As a user does it: into the folder first (a folder's path opens it), then the file by name.
        typeName(folder.wide());
        ::SendMessageW(dlg, WM_COMMAND, IDOK, 0);
        // The earlier SendMessageW waits until the dialog has handled the folder path before the
        // file name is typed; the final post does not wait on a closing dialog.
        typeName(L"backup.zip");
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    wchar_t before[MAX_PATH] = {}, after[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, before);
    std::wstring chosen = DataConver::GetFilePath(filter, L"请选择备份文件", owner);
    choose.join();
    // Compared without case, since the dialog may return the path with different letter case.
    EXPECT_EQ(_wcsicmp(chosen.c_str(), file.c_str()), 0) << testing::PrintToString(chosen);
    // The current folder stays where it was: the chosen file's folder (a download folder, say)
    // never becomes it.
    ::GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(after, before);
    ::SetCurrentDirectoryW(before);
    ::DestroyWindow(owner);
}

TEST(FileDialogs, FolderBrowserGivesTheAcceptedFolderOrNothingOnCancel) {
    // OLE is initialized on this thread for the folder browser, and OleUninitialize at the end
    // balances it.
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);

    std::thread cancel([] {
        if (HWND dlg = FindDialog(L"请选择备份路径", 10000)) ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(DataConver::GetFolderPath(L"请选择备份路径", owner), L"");
    cancel.join();

    // Accepting the folder the browser offers gives that folder's path.
    std::thread accept([] {
        // IDOK with no selection change accepts the folder the browser offers at first; the test
        // checks only that it exists and is a directory.
        if (HWND dlg = FindDialog(L"请选择备份路径", 10000)) ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    std::wstring chosen = DataConver::GetFolderPath(L"请选择备份路径", owner);
    accept.join();
    ASSERT_FALSE(chosen.empty());
    DWORD attributes = ::GetFileAttributesW(chosen.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << testing::PrintToString(chosen);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ::DestroyWindow(owner);
    ::OleUninitialize();
}
