// NQLClient.exe as a process: one instance at a time, a second start brings the first forward,
// the quit switch ends it, a window of another program titled "Norqix" is left alone, and a data
// folder imported before the start is in place.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "files/data_folder.h"
#include "files/file_io.h"
#include "message_pump.h"
#include "page_commands.h"
#include "text/utf8.h"
#include "top_windows.h"
#include "win/handles.h"
#include "zip/data_import.h"
#include "zip/zip_utilities.h"

namespace {

using nqx::win::UniqueHandle;

std::wstring ClientPath() {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"NQLClient.exe";
}

UniqueHandle Start(const std::wstring& arguments, DWORD* pid = nullptr,
                   const std::wstring& program = ClientPath()) {
    std::wstring command = L"\"" + program + L"\"" + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return UniqueHandle();
    ::CloseHandle(pi.hThread);
    if (pid) *pid = pi.dwProcessId;
    return UniqueHandle(pi.hProcess);
}

// The client's main window: the dialog titled "Norqix" of that process.
HWND MainWindowOf(DWORD pid) {
    return nqx::test::FindTopWindow([pid](HWND window) {
        wchar_t cls[16] = {};
        ::GetClassNameW(window, cls, 16);
        return nqx::test::IsWindowOfProcess(window, pid) && nqx::test::WindowTitle(window) == L"Norqix" &&
               lstrcmpW(cls, L"#32770") == 0;
    });
}

// Waits for the process to end while answering the messages sent to this program's windows (the
// decoy): a client still making its windows can wait for such an answer, and a test that only
// blocked here held it up for the whole wait (its start resumed the moment the wait ran out).
// Posted messages stay queued, so a quit that reached this program is still seen.
bool Ended(HANDLE process, DWORD ms, DWORD* code = nullptr) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= ms) return false;
        ::MsgWaitForMultipleObjects(1, &process, FALSE, ms - elapsed, QS_SENDMESSAGE);
    }
    if (code) ::GetExitCodeProcess(process, code);
    return true;
}

class ClientProcess : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = Start(L"", &firstPid_);
        ASSERT_TRUE(first_);
        ASSERT_TRUE(nqx::test::PumpMessagesUntil(
            [&] { return (window_ = MainWindowOf(firstPid_)) != nullptr; }, 30000));
    }
    void TearDown() override {
        if (first_ && !Ended(first_.get(), 0)) {
            if (HWND window = MainWindowOf(firstPid_)) ::PostMessageW(window, WM_QUIT, 0, 0);
            if (!Ended(first_.get(), 10000)) ::TerminateProcess(first_.get(), 1);
        }
    }
    UniqueHandle first_;
    DWORD firstPid_ = 0;
    HWND window_ = nullptr;
};

// A data folder imported while the client ran is in place once the client has started again, and
// nothing of it stays staged.
TEST(ClientStart, TakesTheStagedImportBeforeItsWindowShows) {
    const std::wstring data = nqx::files::DataFolder();
    ASSERT_FALSE(data.empty());
    const std::wstring source = data + L"_export_source", sourceData = source + L"\\Norqal",
                       archive = source + L"\\export.zip", marker = L"\\import_marker.txt";
    ASSERT_TRUE(nqx::files::CreateFolder(source) && nqx::files::CreateFolder(sourceData));
    const std::string restored = "restored by the import";
    ASSERT_EQ(nqx::files::ReplaceFileAtomically(
                  sourceData + marker, {reinterpret_cast<const uint8_t*>(restored.data()), restored.size()}),
              nqx::files::WriteStatus::kOk);
    ASSERT_TRUE(nqx::client::ZipFolder(sourceData, archive));
    const std::string before = "written by the client before its restart";
    ASSERT_EQ(nqx::files::ReplaceFileAtomically(
                  data + marker, {reinterpret_cast<const uint8_t*>(before.data()), before.size()}),
              nqx::files::WriteStatus::kOk);
    ASSERT_TRUE(nqx::client::StageDataImport(archive, data));

    DWORD pid = 0;
    UniqueHandle client = Start(L"", &pid);
    ASSERT_TRUE(client);
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return MainWindowOf(pid) != nullptr; }, 30000));
    const auto content = nqx::files::ReadFileBounded(data + marker, 1024);
    ASSERT_TRUE(content);
    EXPECT_EQ(std::string(content->begin(), content->end()), restored);
    EXPECT_FALSE(nqx::files::PathExists(nqx::client::StagedImportFolder(data)));
    ::PostMessageW(MainWindowOf(pid), WM_QUIT, 0, 0);
    if (!Ended(client.get(), 10000)) ::TerminateProcess(client.get(), 1);
    for (const std::wstring& file : {archive, sourceData + marker, data + marker})
        nqx::files::RemoveFile(file);
    nqx::files::RemoveEmptyFolder(sourceData);
    nqx::files::RemoveEmptyFolder(source);
}

// The text of a message box of that process titled "提示", once one shows.
std::wstring PromptTextOf(DWORD pid, HWND* box) {
    *box = nqx::test::FindTopWindow([pid](HWND window) {
        return nqx::test::IsWindowOfProcess(window, pid) && nqx::test::WindowTitle(window) == L"提示" &&
               ::IsWindowVisible(window);
    });
    if (!*box) return {};
    std::wstring text;
    for (HWND child = ::GetWindow(*box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        text += nqx::test::WindowTitle(child) + L"\n";
    return text;
}

// An import that cannot take effect whole: the start names the file that stayed, says the data is as
// it was, gives the import up and goes on with the old files.
TEST(ClientStart, SaysWhichFileStayedAndRunsOnTheDataAsItWas) {
    const std::wstring data = nqx::files::DataFolder();
    ASSERT_FALSE(data.empty());
    const std::wstring source = data + L"_blocked_source", sourceData = source + L"\\Norqal",
                       archive = source + L"\\export.zip", restored = L"\\restored_marker.txt",
                       blocked = L"\\blocked_marker.txt";
    ASSERT_TRUE(nqx::files::CreateFolder(source) && nqx::files::CreateFolder(sourceData));
    const std::string text = "from the archive";
    const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    ASSERT_EQ(nqx::files::ReplaceFileAtomically(sourceData + restored, bytes), nqx::files::WriteStatus::kOk);
    ASSERT_EQ(nqx::files::ReplaceFileAtomically(sourceData + blocked, bytes), nqx::files::WriteStatus::kOk);
    ASSERT_TRUE(nqx::client::ZipFolder(sourceData, archive));
    ASSERT_TRUE(nqx::client::StageDataImport(archive, data));
    ASSERT_TRUE(nqx::files::CreateFolder(data + blocked));  // a folder where the archive has a file

    DWORD pid = 0;
    UniqueHandle client = Start(L"", &pid);
    ASSERT_TRUE(client);
    HWND box = nullptr;
    std::wstring said;
    ASSERT_TRUE(
        nqx::test::PumpMessagesUntil([&] { return !(said = PromptTextOf(pid, &box)).empty(); }, 30000));
    EXPECT_NE(said.find(data + blocked), std::wstring::npos) << nqx::text::WideToUtf8(said);
    EXPECT_NE(said.find(L"您的数据保持原样，未作改动"), std::wstring::npos);
    EXPECT_NE(said.find(L"这次导入已放弃"), std::wstring::npos);
    EXPECT_EQ(MainWindowOf(pid), nullptr) << "the message comes before the window";
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return MainWindowOf(pid) != nullptr; }, 30000));
    EXPECT_FALSE(nqx::files::PathExists(data + restored)) << "no file of the archive came in";
    EXPECT_FALSE(nqx::client::HasStagedImport(data));
    if (HWND window = MainWindowOf(pid)) ::PostMessageW(window, WM_QUIT, 0, 0);
    if (!Ended(client.get(), 10000)) ::TerminateProcess(client.get(), 1);
    nqx::files::RemoveEmptyFolder(data + blocked);
    for (const std::wstring& file : {archive, sourceData + restored, sourceData + blocked})
        nqx::files::RemoveFile(file);
    nqx::files::RemoveEmptyFolder(sourceData);
    nqx::files::RemoveEmptyFolder(source);
}

TEST_F(ClientProcess, SecondStartBringsTheFirstForwardAndEnds) {
    ::ShowWindow(window_, SW_MINIMIZE);
    UniqueHandle second = Start(L"");
    ASSERT_TRUE(second);
    EXPECT_TRUE(Ended(second.get(), 20000));
    EXPECT_FALSE(Ended(first_.get(), 500));
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return !::IsIconic(window_); }, 5000));
    EXPECT_TRUE(::IsWindowVisible(window_));
}

TEST_F(ClientProcess, QuitSwitchEndsTheFirstButNotAnotherProgramsNorqixWindow) {
    // A window of this test program with the same title and class.
    HWND decoy = ::CreateWindowExW(0, L"#32770", L"Norqix", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
    ASSERT_NE(decoy, nullptr);
    UniqueHandle second = Start(L" -Q");
    ASSERT_TRUE(second);
    EXPECT_TRUE(Ended(second.get(), 20000));
    DWORD code = 1;
    EXPECT_TRUE(Ended(first_.get(), 20000, &code));
    EXPECT_EQ(code, 0u);
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // no quit reached this program
    EXPECT_TRUE(::IsWindow(decoy));
    ::DestroyWindow(decoy);

    // With no client running, "/q" starts nothing.
    UniqueHandle alone = Start(L" /quiet");
    ASSERT_TRUE(alone);
    EXPECT_TRUE(Ended(alone.get(), 20000));
}

// A client that restarted itself: the new process, told the old one's id, waits for it to end
// instead of ending as a second instance, then runs as the one instance.
TEST(ClientStart, ARestartedClientWaitsForTheOldOneToEnd) {
    DWORD oldPid = 0;
    UniqueHandle old = Start(L"", &oldPid);
    ASSERT_TRUE(old);
    ASSERT_TRUE(nqx::test::PumpMessagesUntil([&] { return MainWindowOf(oldPid) != nullptr; }, 30000));

    ASSERT_TRUE(::SetEnvironmentVariableW(L"NQX_RESTART_AFTER", std::to_wstring(oldPid).c_str()));
    DWORD newPid = 0;
    UniqueHandle restarted = Start(L"", &newPid);
    ::SetEnvironmentVariableW(L"NQX_RESTART_AFTER", nullptr);
    ASSERT_TRUE(restarted);
    EXPECT_FALSE(Ended(restarted.get(), 3000)) << "it ended as a second instance";
    EXPECT_EQ(MainWindowOf(newPid), nullptr) << "it started while the old one ran";

    ::PostMessageW(MainWindowOf(oldPid), WM_QUIT, 0, 0);
    ASSERT_TRUE(Ended(old.get(), 20000));
    EXPECT_TRUE(nqx::test::PumpMessagesUntil([&] { return MainWindowOf(newPid) != nullptr; }, 30000));
    if (HWND window = MainWindowOf(newPid)) ::PostMessageW(window, WM_QUIT, 0, 0);
    if (!Ended(restarted.get(), 10000)) ::TerminateProcess(restarted.get(), 1);
}

// The restart's gap: the old client's window has ended for a restart, but its process lives on (here
// held there by a successor it cannot start, its program file moved away, and the box saying so). A
// start then runs as a second instance and ends: it does not apply the staged import under the old
// process.
TEST(ClientStart, AStartWhileARestartingClientStillRunsAppliesNoImport) {
    const std::wstring data = nqx::files::DataFolder();
    ASSERT_FALSE(data.empty());
    const std::wstring source = data + L"_gap_source", sourceData = source + L"\\Norqal",
                       archive = source + L"\\gap.zip", marker = L"\\gap_marker.txt";
    ASSERT_TRUE(nqx::files::CreateFolder(source) && nqx::files::CreateFolder(sourceData));
    const auto write = [](const std::wstring& file, const std::string& text) {
        return nqx::files::ReplaceFileAtomically(file, {reinterpret_cast<const uint8_t*>(text.data()),
                                                        text.size()}) == nqx::files::WriteStatus::kOk;
    };
    const auto read = [](const std::wstring& file) {
        const auto content = nqx::files::ReadFileBounded(file, 1024);
        return content ? std::string(content->begin(), content->end()) : std::string();
    };
    ASSERT_TRUE(write(sourceData + marker, "from the import"));
    ASSERT_TRUE(nqx::client::ZipFolder(sourceData, archive));
    ASSERT_TRUE(write(data + marker, "the running client's"));

    // A copy of the program beside it, so that its file can be moved away while it runs.
    const std::wstring program = ClientPath(), copy = program.substr(0, program.size() - 4) + L"_gap.exe",
                       moved = copy + L".moved";
    ::DeleteFileW(moved.c_str());
    ASSERT_TRUE(::CopyFileW(program.c_str(), copy.c_str(), FALSE));
    DWORD oldPid = 0, otherPid = 0;
    UniqueHandle old, other;
    // Whatever way the test ends, no client of it stays: a later start would be a second instance.
    const struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        for (HANDLE process : {other.get(), old.get()})
            if (process && !Ended(process, 0)) ::TerminateProcess(process, 1);
        // A client the restart started after all (the name or the window is its only trace here).
        while (HWND stray = nqx::test::FindTopWindow([](HWND window) {
                   return nqx::test::WindowTitle(window) == L"Norqix" && ::IsWindowVisible(window) &&
                          !nqx::test::IsWindowOfProcess(window, ::GetCurrentProcessId());
               })) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(stray, &pid);
            UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
            if (!process || !::TerminateProcess(process.get(), 1)) break;
            Ended(process.get(), 10000);
        }
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(nqx::client::StagedImportFolder(data)), ignored);
        for (const std::wstring& file : {archive, sourceData + marker, data + marker, copy, moved})
            nqx::files::RemoveFile(file);
        nqx::files::RemoveEmptyFolder(sourceData);
        nqx::files::RemoveEmptyFolder(source);
    }};
    old = Start(L"", &oldPid, copy);
    ASSERT_TRUE(old);
    HWND main = nullptr;
    ASSERT_TRUE(
        nqx::test::PumpMessagesUntil([&] { return (main = MainWindowOf(oldPid)) != nullptr; }, 30000));

    // The gear, then 导入数据 (the settings window has a fixed size, the data section shows first).
    ::PostMessageW(main, WM_COMMAND, IDC_SETTINGS, 0);
    HWND settings = nullptr;
    ASSERT_TRUE(nqx::test::PumpMessagesUntil(
        [&] {
            settings = nqx::test::FindTopWindow([oldPid](HWND window) {
                wchar_t cls[64] = {};
                ::GetClassNameW(window, cls, 64);
                return nqx::test::IsWindowOfProcess(window, oldPid) && ::IsWindowVisible(window) &&
                       lstrcmpW(cls, L"PopupMsg_SettingsFrameWnd") == 0;
            });
            return settings != nullptr;
        },
        30000));
    const LPARAM importButton = MAKELPARAM(511, 266);
    ::PostMessageW(settings, WM_MOUSEMOVE, 0, importButton);
    ::PostMessageW(settings, WM_LBUTTONDOWN, MK_LBUTTON, importButton);
    ::PostMessageW(settings, WM_LBUTTONUP, 0, importButton);
    HWND picker = nullptr;
    ASSERT_TRUE(nqx::test::PumpMessagesUntil(
        [&] {
            picker = nqx::test::FindTopWindow([oldPid](HWND window) {
                return nqx::test::IsWindowOfProcess(window, oldPid) &&
                       nqx::test::WindowTitle(window) == L"请选择备份文件" && ::IsWindowVisible(window);
            });
            return picker != nullptr;
        },
        30000));
    // The file name field: cmb13 in the Explorer-style dialog, edt1 in the old one.
    const auto typeName = [picker](const std::wstring& name) {
        if (!::SetDlgItemTextW(picker, 0x47C, name.c_str())) ::SetDlgItemTextW(picker, 0x480, name.c_str());
    };
    typeName(source);
    ::SendMessageW(picker, WM_COMMAND, IDOK, 0);
    typeName(L"gap.zip");
    ::PostMessageW(picker, WM_COMMAND, IDOK, 0);
    HWND box = nullptr;
    std::wstring said;
    ASSERT_TRUE(nqx::test::PumpMessagesUntil(
        [&] { return (said = PromptTextOf(oldPid, &box)).find(L"Norqix恢复成功") != std::wstring::npos; },
        30000));
    ASSERT_TRUE(nqx::client::HasStagedImport(data));
    ASSERT_TRUE(::MoveFileW(copy.c_str(), moved.c_str()));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The window ends for the restart; the successor cannot start, and the old process says so.
    ASSERT_TRUE(nqx::test::PumpMessagesUntil(
        [&] { return (said = PromptTextOf(oldPid, &box)).find(L"未能自动重新启动") != std::wstring::npos; },
        30000))
        << nqx::text::WideToUtf8(said);
    EXPECT_EQ(MainWindowOf(oldPid), nullptr);

    other = Start(L"", &otherPid);
    ASSERT_TRUE(other);
    EXPECT_TRUE(Ended(other.get(), 20000)) << "a start in the gap ran as the first instance";
    EXPECT_EQ(read(data + marker), "the running client's") << "the import was applied under the old process";
    EXPECT_TRUE(nqx::client::HasStagedImport(data));
    if (!Ended(other.get(), 0)) {
        if (HWND window = MainWindowOf(otherPid)) ::PostMessageW(window, WM_QUIT, 0, 0);
        Ended(other.get(), 10000);
    }

    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    DWORD code = 1;
    EXPECT_TRUE(Ended(old.get(), 20000, &code));
    EXPECT_EQ(code, 0u) << "no successor was started";
    // The import waits for the next start, which applies it.
    EXPECT_EQ(nqx::client::ApplyStagedImport(data), nqx::client::StagedImport::kApplied);
    EXPECT_EQ(read(data + marker), "from the import");
}

}  // namespace
