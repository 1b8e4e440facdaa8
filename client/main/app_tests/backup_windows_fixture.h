// What the backup, restore and settings window tests share: DuiLib and the command thread in the
// test process, virtual tokens with a short key time-out, the open token as the client keeps it,
// and a way to act on a window that a modal run opens later.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup_runs.h"
#include "basic_window.h"
#include "client_globals.h"
#include "duilib/UIlib.h"
#include "files/data_folder.h"
#include "job_queue.h"
#include "key_input.h"
#include "test_driver.h"
#include "testsupport/virtual_tokens.h"
#include "win/handles.h"

namespace backup_test {

using Token = nqx::vtoken::test::AttachedToken;

// Runs fn with the window of that class once it is shown (polled from whatever loop runs).
inline void WhenShown(const wchar_t* cls, std::function<void(DuiLib::CPaintManagerUI&, HWND)> fn,
                      int tries = 400) {
    duitest::RunLater(
        [=] {
            HWND window = ::FindWindowW(cls, nullptr);
            if (window && ::IsWindowVisible(window)) {
                auto* base = dynamic_cast<BasicWindow*>(
                    static_cast<DuiLib::CWindowWnd*>(::GetPropW(window, L"DuiLib.CWindowWnd")));
                if (base) {
                    duitest::Layout(*base->GetPaintManagerUI());
                    fn(*base->GetPaintManagerUI(), window);
                    return;
                }
            }
            if (tries > 0) WhenShown(cls, fn, tries - 1);
        },
        50);
}

inline void ClickWhenShown(const wchar_t* cls, const wchar_t* button) {
    WhenShown(cls, [button](DuiLib::CPaintManagerUI& pm, HWND) {
        EXPECT_TRUE(duitest::Click(pm, duitest::Find(pm, button))) << button;
    });
}

// A dialog of this process with the given control, shown or (visible false) not.
inline HWND DialogWith(int controlId, bool visible = true) {
    struct Search {
        int id;
        bool visible;
        HWND found;
    } search{controlId, visible, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (::GetDlgItem(w, s->id) && (!s->visible || ::IsWindowVisible(w))) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs fn with the dialog once it is up (polled from whatever modal loop runs).
inline void WhenDialog(int controlId, std::function<void(HWND)> fn, int tries = 400) {
    duitest::RunLater(
        [=] {
            if (HWND dialog = DialogWith(controlId)) {
                duitest::Pump(100);
                fn(dialog);
            } else if (tries > 0) {
                WhenDialog(controlId, fn, tries - 1);
            }
        },
        50);
}

// Runs fn once the token waits for its key.
inline void WhenTokenWaits(Token& token, std::function<void()> fn, int tries = 400) {
    duitest::RunLater(
        [=, &token] {
            if (token.token->keyPress().Poll() == nqx::vtoken::KeyWaitState::kWaiting)
                fn();
            else if (tries > 0)
                WhenTokenWaits(token, fn, tries - 1);
        },
        50);
}

inline constexpr wchar_t kResponseBox[] = L"PopupMsg_UIResPonseMsgbox";

using nqx::test::PostKeyOrAltF4;

// Enter, Escape and Alt+F4 in a row, where the keyboard sends them now: to the focus, which must lie
// in `window` (else they would try another window).
inline void PressLeavingKeys(HWND window) {
    const HWND target = nqx::test::KeyTarget();
    EXPECT_TRUE(target == window || ::IsChild(window, target)) << "the keys would go elsewhere";
    for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE), 0u}) PostKeyOrAltF4(key, target);
}

// The recorded messages of the client's message box, answering each with answer;
// whileOpen, when set, runs once while the next box is open (as the box's loop would run what comes
// meanwhile).
struct Messages {
    std::vector<std::wstring> texts;
    int answer = IDOK;
    std::function<void()> whileOpen;
    std::function<int(const std::wstring&, const std::wstring&, UINT)> Fn() {
        return [this](const std::wstring&, const std::wstring& text, UINT) {
            texts.push_back(text);
            if (auto run = std::exchange(whileOpen, nullptr)) run();
            return answer;
        };
    }
};

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        HINSTANCE program = ::GetModuleHandleW(nullptr);
        DuiLib::CPaintManagerUI::SetInstance(program);
        DuiLib::CWndShadow::Initialize(program);
        owner_.reset(::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 200, 100, nullptr,
                                       nullptr, program, nullptr));
        tokens_.emplace(nqx::vtoken::test::TokenNumbering{7000, "NQ17"});
        DeviceContext::Instance().Runner();
        folder_ = nqx::files::DataFolder() + L"\\backup_windows_test";
        RemoveFolder(folder_);
        ::CreateDirectoryW(folder_.c_str(), nullptr);
    }

    void TearDown() override {
        if (g_hDevice != NQLCOMM_NO_DEVICE) CloseVXDevice(g_hDevice);
        DeviceContext::Instance().SetHandle(NQLCOMM_NO_DEVICE);
        DeviceContext::Instance().SetNewGeneration(false);
        DeviceContext::Instance().StopRunner(10000);
        DeleteQueuedJobs();
        tokens_.reset();
        RemoveFolder(folder_);
    }

    // A token of the given model; its key wait times out after keyTimeout.
    Token& AddToken(std::u16string model = u"Q9-7740",
                    std::chrono::milliseconds keyTimeout = std::chrono::milliseconds(60000),
                    std::u16string firmware = u"1.02.003", nqx::vtoken::book::InitialFlags flags = {}) {
        nqx::vtoken::test::TokenSetup setup;
        setup.book.model = std::move(model);
        setup.book.keyTimeout = keyTimeout;
        setup.book.firmware = std::move(firmware);
        setup.flags = flags;
        setup.keyTimeout = keyTimeout;
        return tokens_->Add(setup);
    }

    // Opens token number index as the client's token.
    void OpenToken(int index) {
        if (g_hDevice != NQLCOMM_NO_DEVICE) CloseVXDevice(g_hDevice);
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        ASSERT_EQ(EnumVXDevices(&list, &count), 0u);
        ASSERT_LT(static_cast<uint32_t>(index), count);
        DeviceContext::Instance().SetHandle(OpenVXDevice(list.devices[index].szDevicePath, 0, nullptr, 0,
                                                         nullptr, nullptr, 0, nullptr, nullptr));
        ASSERT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
        DeviceContext::Instance().ClearInfo();
        ASSERT_EQ(DeviceContext::Instance().ReadInfo(), TOKEN_STATUS_OK);
        DeviceContext::Instance().SetNewGeneration(g_deviceInfo.szModel[0] == L'Q');
    }

    // The backup runs of this test's owner and folder, with the message box recorded.
    std::unique_ptr<BackupRuns> RunsRecording(Messages& messages) {
        BackupRunHost host;
        host.owner = owner_.get();
        host.device = &DeviceContext::Instance();
        host.dataFolder = folder_;
        host.message = messages.Fn();
        return std::make_unique<BackupRuns>(host);
    }

    // The backup files (named by their time) in the test's folder.
    size_t BackupFileCount() const {
        size_t count = 0;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((folder_ + L"\\2*.auv").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        do ++count;
        while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return count;
    }

    static void RemoveFolder(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring path = folder + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveFolder(path);
                else
                    ::DeleteFileW(path.c_str());
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(folder.c_str());
    }

    nqx::win::UniqueWindow owner_;
    std::optional<nqx::vtoken::test::VirtualTokens>
        tokens_;  // in this process's token link from SetUp to TearDown
    std::wstring folder_;
};

}  // namespace backup_test
