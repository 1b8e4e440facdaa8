// The client's writer and the helper object's reader over the real named objects.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "channel_fixture.h"
#include "channel_reader.h"
#include "channel_writer.h"
#include "writer_liveness.h"

namespace nqx::channel {
namespace {

using test::AllZero;
using test::Command;
using test::CredentialBytesSeenByAnotherProcess;
using test::FillRecord;
using test::Quoted;
using test::ReadShared;
using test::RunPeer;

constexpr char kBank[] = "https://www.bank.com/login";
constexpr wchar_t kBankPage[] = L"https://www.bank.com/login?from=home";

TEST(BrowserChannel, NewObjectsHoldNoRequest) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Open());
    tagBHOFILLINFO out;
    EXPECT_EQ(reader.Take(kBankPage, out), TakeResult::kNoRequest);
}

TEST(BrowserChannel, ARequestIsTakenOnceAcknowledgedAndLeavesNoCredentials) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    // GBK user name: 张三.
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "\xD5\xC5\xC8\xFD", "s3cret!"), Command(kBank)));

    tagBHOFILLINFO out;
    ASSERT_EQ(tab.Take(kBankPage, out), TakeResult::kTaken);
    EXPECT_EQ(FieldText(out.account), "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(FieldText(out.password), "s3cret!");
    EXPECT_EQ(FieldText(out.account_id), "user");

    tagBHOCOMMAND command;
    ASSERT_TRUE(ReadShared(BHO_CMD_MAPPING, command));
    EXPECT_EQ(command.nCode, FILL_CODE_IDLE);
    EXPECT_EQ(FieldText(command.szUrl), kBank);
    tagBHOFILLINFO shared;
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_TRUE(AllZero(shared.account, sizeof(shared.account)));
    EXPECT_TRUE(AllZero(shared.password, sizeof(shared.password)));
    EXPECT_EQ(FieldText(shared.account_id), "user");

    EXPECT_EQ(tab.Take(kBankPage, out), TakeResult::kNoRequest);
}

TEST(BrowserChannel, ATabOfAnotherSiteLeavesTheRequestPending) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "alice", "pw"), Command(kBank)));
    ChannelReader lookAlike, otherScheme, bank;
    ASSERT_TRUE(lookAlike.Open() && otherScheme.Open() && bank.Open());
    tagBHOFILLINFO out;
    EXPECT_EQ(lookAlike.Take(L"https://www.bank.evil.example/login", out), TakeResult::kOtherSite);
    EXPECT_EQ(otherScheme.Take(L"http://www.bank.com/login", out), TakeResult::kOtherSite);
    tagBHOCOMMAND command;
    ASSERT_TRUE(ReadShared(BHO_CMD_MAPPING, command));
    EXPECT_EQ(command.nCode, FILL_CODE_REQUEST);
    ASSERT_EQ(bank.Take(L"https://login.bank.com/", out), TakeResult::kTaken);
    EXPECT_EQ(FieldText(out.account), "alice");
}

TEST(BrowserChannel, TheSecondPublishWins) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "first-user-long-name", "first-password"), Command(kBank)));
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "second", "pw2"), Command(kBank)));
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    tagBHOFILLINFO out;
    ASSERT_EQ(tab.Take(kBankPage, out), TakeResult::kTaken);
    EXPECT_EQ(FieldText(out.account), "second");
    EXPECT_EQ(FieldText(out.password), "pw2");
    // Nothing of the longer first request survives in the fields.
    EXPECT_TRUE(AllZero(out.account + 7, sizeof(out.account) - 7));
    EXPECT_EQ(tab.Take(kBankPage, out), TakeResult::kNoRequest);
}

TEST(BrowserChannel, AFillRecordForAnotherSiteIsNotTaken) {
    // The command names the bank, but by the time the tab reads the fill record a newer request for
    // another site is in it.
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord("https://mail.example.org/", "bob", "mailpw"), Command(kBank)));
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    tagBHOFILLINFO out;
    std::memset(&out, 0, sizeof(out));
    EXPECT_EQ(tab.Take(kBankPage, out), TakeResult::kStaleRecord);
    EXPECT_TRUE(AllZero(out.password, sizeof(out.password)));
    tagBHOFILLINFO shared;
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_EQ(FieldText(shared.password), "mailpw");
}

TEST(BrowserChannel, TheClientTakesUntakenCredentialsBackAfterItsTimeOut) {
    ChannelWriter writer(150);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "alice", "pw"), Command(kBank)));
    tagBHOFILLINFO shared;
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    ASSERT_EQ(FieldText(shared.password), "pw");
    tagBHOCOMMAND command{};
    for (int i = 0; i < 50; ++i) {
        ::Sleep(20);
        ASSERT_TRUE(ReadShared(BHO_CMD_MAPPING, command));
        if (command.nCode == FILL_CODE_IDLE) break;
    }
    EXPECT_EQ(command.nCode, FILL_CODE_IDLE);
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_TRUE(AllZero(shared.account, sizeof(shared.account)));
    EXPECT_TRUE(AllZero(shared.password, sizeof(shared.password)));
}

TEST(BrowserChannel, ANewerRequestIsNotWipedByTheOlderOnesTimer) {
    ChannelWriter writer(1000);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "alice", "pw"), Command(kBank)));
    ::Sleep(700);
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "bob", "pw2"), Command(kBank)));
    ::Sleep(500);  // past the first request's time-out, well before the second's
    tagBHOFILLINFO shared;
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_EQ(FieldText(shared.password), "pw2");
}

TEST(BrowserChannel, WithdrawingWipesAtOnce) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "alice", "pw"), Command(kBank)));
    writer.WipeSharedCredentials();
    tagBHOFILLINFO shared;
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_TRUE(AllZero(shared.password, sizeof(shared.password)));
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    tagBHOFILLINFO out;
    EXPECT_EQ(tab.Take(kBankPage, out), TakeResult::kNoRequest);
}

TEST(BrowserChannel, AMutexLeftByADeadHolderIsTakenOver) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    std::thread([] {
        const win::UniqueHandle mutex = OpenChannelMutex(BHO_FILL_MUTEX);
        ASSERT_TRUE(mutex);
        ASSERT_EQ(::WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
        // The thread ends holding it: the mutex is abandoned.
    }).join();
    EXPECT_TRUE(writer.Publish(FillRecord(kBank, "alice", "pw"), Command(kBank)));
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    tagBHOFILLINFO out;
    EXPECT_EQ(tab.Take(kBankPage, out), TakeResult::kTaken);
}

TEST(BrowserChannel, AHeldMutexCostsATickNotAHang) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "alice", "pw"), Command(kBank)));
    HANDLE holding = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const win::UniqueHandle mutex = OpenChannelMutex(BHO_CMD_MUTEX);
        ::WaitForSingleObject(mutex.get(), INFINITE);
        ::SetEvent(holding);
        ::WaitForSingleObject(release, INFINITE);
        ::ReleaseMutex(mutex.get());
    });
    ::WaitForSingleObject(holding, INFINITE);
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    tagBHOFILLINFO out;
    EXPECT_EQ(tab.Take(kBankPage, out), TakeResult::kUnavailable);
    // The client gives up on a stuck peer instead of waiting for ever, and announces nothing.
    EXPECT_FALSE(writer.Publish(FillRecord(kBank, "bob", "pw2"), Command(kBank)));
    ::SetEvent(release);
    holder.join();
    ::CloseHandle(holding);
    ::CloseHandle(release);
    // The old announcement now finds a record it may not hand out.
    std::memset(&out, 0, sizeof(out));
    EXPECT_EQ(tab.Take(kBankPage, out), TakeResult::kStaleRecord);
    EXPECT_TRUE(AllZero(out.password, sizeof(out.password)));
    tagBHOFILLINFO shared;
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_TRUE(AllZero(reinterpret_cast<const char*>(&shared), sizeof(shared)));
}

TEST(BrowserChannel, AnObjectOwnedBySomeoneElseIsRefused) {
    // A squatter's mutex under the channel's name, owned by the Administrators group.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    const win::UniqueHandle squatter(::CreateMutexA(&attributes, FALSE, BHO_CMD_MUTEX));
    ::LocalFree(descriptor);
    ASSERT_TRUE(squatter);
    if (IsOwnedByCurrentUser(squatter.get())) GTEST_SKIP() << "this system let us create no foreign owner";
    EXPECT_FALSE(OpenChannelMutex(BHO_CMD_MUTEX));
    ChannelWriter writer;
    EXPECT_FALSE(writer.Open());
}

TEST(BrowserChannel, ObjectsAreLabelledLowAndOwnedByTheUser) {
    win::UniqueHandle objects[] = {OpenChannelMutex(BHO_CMD_MUTEX),
                                   OpenChannelMapping(BHO_FILL_MAPPING, sizeof(tagBHOFILLINFO))};
    for (const win::UniqueHandle& object : objects) {
        ASSERT_TRUE(object);
        EXPECT_TRUE(IsOwnedByCurrentUser(object.get()));
        PACL sacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(::GetSecurityInfo(object.get(), SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, &sacl, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_TRUE(sacl);
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(sacl, 0, &ace));
        const auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
        EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
        EXPECT_EQ(label->Mask, static_cast<ACCESS_MASK>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
        const PSID sid = const_cast<DWORD*>(&label->SidStart);
        EXPECT_EQ(*::GetSidSubAuthority(sid, 0), static_cast<DWORD>(SECURITY_MANDATORY_LOW_RID));
        ::LocalFree(descriptor);
    }
}

TEST(BrowserChannel, ATabInAnotherProcessTakesTheRequest) {
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    const auto [code, output] = RunPeer(Quoted(kBankPage), [&](HANDLE) {
        ::Sleep(300);  // the peer is polling by now
        EXPECT_TRUE(writer.Publish(FillRecord(kBank, "carol", "pw-carol"), Command(kBank)));
    });
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(output, "taken carol pw-carol\n");
    tagBHOFILLINFO shared;
    ASSERT_TRUE(ReadShared(BHO_FILL_MAPPING, shared));
    EXPECT_TRUE(AllZero(shared.password, sizeof(shared.password)));
}

TEST(BrowserChannel, ATabInAnotherProcessIgnoresARequestForAnotherSite) {
    // A wipe later than any start of the peer, so only the peer could have taken the request.
    ChannelWriter writer(120000);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Publish(FillRecord(kBank, "carol", "pw-carol"), Command(kBank)));
    const auto [code, output] = RunPeer(Quoted(L"https://www.bank.evil.example/"));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(output, "");
    tagBHOCOMMAND command;
    ASSERT_TRUE(ReadShared(BHO_CMD_MAPPING, command));
    EXPECT_EQ(command.nCode, FILL_CODE_REQUEST);
}

// Credentials leave the shared record when the client withdraws its request, also while a tab
// (here this process) keeps the objects alive; a second process reads the record each time.
TEST(BrowserChannel, AWithdrawnWriterLeavesNoCredentialsBehind) {
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    {
        ChannelWriter writer(120000);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Publish(FillRecord(kBank, "carol", "pw-carol"), Command(kBank)));
        EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), 13);
        writer.WipeSharedCredentials();
        EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), 0);
        tagBHOCOMMAND command;
        ASSERT_TRUE(ReadShared(BHO_CMD_MAPPING, command));
        EXPECT_EQ(command.nCode, FILL_CODE_IDLE);
    }
}

// However the client ends, a tab's next tick leaves nothing readable: the client withdraws on its
// own way out where its code still runs (its writer destroyed, a return from main, exit, abort),
// and the tab wipes the record of a writer that has gone (ExitProcess, a crash, TerminateProcess). The tab
// here is this process: it keeps the objects alive, as every tab with the helper object does.
TEST(BrowserChannel, NoCredentialsOutliveTheirWriterHoweverItEnds) {
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    const auto killOncePublished = [](HANDLE peer) {
        for (int i = 0; i < 500; ++i) {
            tagBHOFILLINFO shared;
            if (ReadShared(BHO_FILL_MAPPING, shared) && FieldText(shared.password) == "pw-secret") break;
            ::Sleep(20);
        }
        ::TerminateProcess(peer, 9);
    };
    struct Case {
        const wchar_t* how;
        DWORD exitCode;
        bool withdrawsItself;
        std::function<void(HANDLE)> meanwhile;
    };
    const auto nothing = [](HANDLE) {};
    const Case cases[] = {
        {L"destroy", 0, true, nothing},
        {L"return", 0, true, nothing},
        {L"exit", 0, true, nothing},
        {L"exit-process", 0, false, nothing},
        {L"abort", 3, true, nothing},
        {L"crash", EXCEPTION_ACCESS_VIOLATION, false, nothing},
        {L"wait", 9, false, killOncePublished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how, c.how + std::wcslen(c.how)));
        const auto [code, output] = RunPeer(std::wstring(L"--publish-and-end ") + c.how, c.meanwhile);
        ASSERT_EQ(code, c.exitCode) << output;
        EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), c.withdrawsItself ? 0 : 14);
        tab.WipeOrphanedRecord();
        EXPECT_EQ(CredentialBytesSeenByAnotherProcess(), 0);
        tagBHOCOMMAND command;
        ASSERT_TRUE(ReadShared(BHO_CMD_MAPPING, command));
        EXPECT_NE(command.nCode, FILL_CODE_REQUEST);
    }
}

// A record is wiped by a tab once its deadline has passed, even while its writer lives on (a client
// stuck where its own time-out cannot run), and so is a record that names no writer at all.
TEST(BrowserChannel, ATabWipesARecordPastItsDeadlineOrWithoutAWriter) {
    ChannelReader tab;
    ASSERT_TRUE(tab.Open());
    const win::UniqueHandle mapping = OpenChannelMapping(BHO_FILL_MAPPING, sizeof(tagBHOFILLINFO));
    ChannelView view;
    auto* shared = static_cast<tagBHOFILLINFO*>(view.Get(mapping.get(), sizeof(tagBHOFILLINFO)));
    ASSERT_TRUE(shared);
    const uint64_t now = NowFileTime();
    WriterStamp live = StampOfThisProcess(60000);
    WriterStamp late = live;
    late.deadline = now - 1;
    WriterStamp reused = live;  // this process's id, another creation time: a new process took the id
    reused.processCreated -= 1;
    WriterStamp unknownPid = live;
    unknownPid.processId = 0xFFFFFFF0;
    const struct {
        const char* name;
        std::optional<WriterStamp> stamp;
        bool kept;
    } cases[] = {
        {"live writer, in time", live, true}, {"deadline passed", late, false},
        {"process id reused", reused, false}, {"no such process", unknownPid, false},
        {"no stamp", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *shared = FillRecord(kBank, "alice", "pw");
        if (c.stamp) PutWriterStamp(*shared, *c.stamp);
        tab.WipeOrphanedRecord();
        EXPECT_EQ(FieldText(shared->password), c.kept ? "pw" : "");
        EXPECT_EQ(shared->code, c.kept ? FILL_CODE_REQUEST : 0);
    }
}

}  // namespace
}  // namespace nqx::channel
