// One virtual token of either generation opened as the client's token, with the command thread
// running its jobs, for the password book's window tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_globals.h"
#include "job_queue.h"
#include "program_loop.h"
#include "PrefstoreAPI.h"
#include "book_lists.h"
#include "testsupport/virtual_tokens.h"
#include "wait_press_key.h"

namespace book_test {

using nqx::test::PumpAsTheProgram;

using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::kSecondGen;

using nqx::vtoken::KeyAutoAnswer;

class BookToken : public ::testing::Test {
protected:
    void Open(const char16_t* model) {
        // The client's colours and fonts, as the program loads them before any window.
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
        nqx::vtoken::book::BookOptions options;
        options.model = model;
        // A first-generation token older than the power-on password takes changes at once, so the
        // editors' login check passes without its own wait window.
        if (model[0] != u'Q') options.firmware = u"0.98.100";
        token_ = &tokens_.Add(options);
        tagVXDEVICE_LIST list;
        uint32_t count = 0;
        ASSERT_EQ(EnumVXDevices(&list, &count), 0u);
        ASSERT_GE(count, 1u);
        DeviceContext::Instance().SetHandle(OpenVXDevice(list.devices[count - 1].szDevicePath, 0, nullptr, 0,
                                                         nullptr, nullptr, 0, nullptr, nullptr));
        ASSERT_NE(g_hDevice, NQLCOMM_NO_DEVICE);
        DeviceContext::Instance().ClearInfo();
        DeviceContext::Instance().ReadInfo();
        DeviceContext::Instance().SetNewGeneration(g_deviceInfo.szModel[0] == L'Q');
        DeviceContext::Instance().Runner();
    }
    void TearDown() override {
        // Until the sequence has ended, not for a time: a job still running under load would take
        // the next token's jobs with this token's handle.
        DeviceContext::Instance().StopRunner(INFINITE);
        DeleteQueuedJobs();
        if (g_hDevice != NQLCOMM_NO_DEVICE) CloseVXDevice(g_hDevice);
        DeviceContext::Instance().SetHandle(NQLCOMM_NO_DEVICE);
        DeviceContext::Instance().SetNewGeneration(false);
    }
    // The token's items (WM_JOB_ENUM_BOOK) or notes (WM_JOB_ENUM_NOTE), listed through the wait box.
    book::Records Listed(int command) {
        CDlgWaitPressKey list(DeviceContext::Instance());
        list.m_nCommand = command;
        EXPECT_EQ(list.DoModal(), IDOK);
        book::Records records = book::CopyRecords(list.m_pResultData, list.m_nResultCount);
        if (list.m_pResultData) FreeDLLMemory(list.m_pResultData);
        return records;
    }
    // What the token's key does with the next confirmation.
    void Key(KeyAutoAnswer answer) { token_->token->keyPress().SetAutoAnswer(answer); }

    nqx::vtoken::test::VirtualTokens tokens_;
    nqx::vtoken::test::AttachedToken* token_ = nullptr;
};

}  // namespace book_test
