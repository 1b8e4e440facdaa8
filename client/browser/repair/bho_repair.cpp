#include "bho_repair.h"

#include <shellapi.h>

#include "bho_builds.h"
#include "files/program_folder.h"
#include "repair_handshake.h"
#include "threading/window_tasks.h"

namespace nqx::bho {

const wchar_t* RepairResultText(RepairResult result) {
    switch (result) {
        case RepairResult::Repaired:
            return L"修复完成，请重新尝试快登！";
        case RepairResult::FailedInProcess:
            return L"修复失败，请重新修复或卸载安装最新版本！";
        case RepairResult::FailedThroughFixBho:
            break;
    }
    return L"修复失败，请重新修复！";
}

win::UniqueHandle RunasStarter::Start(const std::wstring& program, DWORD* error) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) {
        *error = ::GetLastError();
        return {};
    }
    *error = info.hProcess ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    return win::UniqueHandle(info.hProcess);
}

bool IsRunAsAdmin() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                    0, 0, &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    const BOOL tested = ::CheckTokenMembership(nullptr, administrators, &member);
    ::FreeSid(administrators);
    return tested && member;
}

RepairSetup ClientRepairSetup() {
    RepairSetup setup;
    setup.folder = nqx::files::ModuleFolder();
    setup.registry = SystemRegistry();
    setup.sixtyFourBitWindows = IsSixtyFourBitWindows();
    setup.runAsAdmin = IsRunAsAdmin();
    setup.starter = std::make_shared<RunasStarter>();
    return setup;
}

bool IsBhoRegistered(const RepairSetup& setup) {
    return AreBhoBuildsPresent(setup.folder) && CheckBhoKeys(setup.registry, setup.sixtyFourBitWindows);
}

// Keys that name a build which is not there would only break the browser's tabs: without both
// builds in place a repair is a failure, whatever the keys say.
RepairResult RepairInProcess(const RepairSetup& setup) {
    CopyMissingBhoBuilds(setup.folder);
    if (!AreBhoBuildsPresent(setup.folder)) return RepairResult::FailedInProcess;
    return WriteBhoKeys(setup.registry, setup.folder, setup.sixtyFourBitWindows)
               ? RepairResult::Repaired
               : RepairResult::FailedInProcess;
}

win::UniqueHandle RunFixBho(const RepairSetup& setup, DWORD* error) {
    *error = ERROR_SUCCESS;
    if (setup.runAsAdmin) return {};
    if (setup.folder.empty() || !setup.starter) {
        *error = ERROR_FILE_NOT_FOUND;
        return {};
    }
    return setup.starter->Start(setup.folder + L"FixBho.exe", error);
}

RepairResult RepairThroughFixBho(const RepairSetup& setup) {
    if (setup.folder.empty() || !setup.starter) return RepairResult::FailedThroughFixBho;
    DWORD error = ERROR_SUCCESS;
    const std::unique_ptr<RepairStatusChannel> channel = RepairStatusChannel::Create(&error);
    if (!channel) return RepairResult::FailedThroughFixBho;
    // A refused elevation or a FixBho that cannot start reports nothing: no process, no result.
    const win::UniqueHandle process = RunFixBho(setup, &error);
    if (!process) return RepairResult::FailedThroughFixBho;
    ::WaitForSingleObject(process.get(), setup.fixBhoWaitMs);
    // FixBho writes its keys whether or not it found the builds to copy; only both builds in place
    // make its success one.
    const bool done = channel->TakeStatus() == kRepairDone;
    return done && AreBhoBuildsPresent(setup.folder) ? RepairResult::Repaired
                                                     : RepairResult::FailedThroughFixBho;
}

void RepairBrowserHelper(WindowTasks& tasks, const std::shared_ptr<RepairHost>& host, RepairSetup setup) {
    host->EnableRepairButton(false);
    if (setup.runAsAdmin) {
        const RepairResult result = RepairInProcess(setup);
        host->EnableRepairButton(true);
        host->ShowRepairResult(result);
        return;
    }
    // The wait touches no window: the button and the message come with the reply, on the window's
    // thread.
    const bool started = tasks.PostTaskAndReplyWithResult<RepairResult>(
        [setup = std::move(setup)] { return RepairThroughFixBho(setup); },
        [host](RepairResult result) {
            host->EnableRepairButton(true);
            host->ShowRepairResult(result);
        });
    if (!started) {
        // Still on the window's thread: the button comes back with the failure.
        host->EnableRepairButton(true);
        host->ShowRepairResult(RepairResult::FailedThroughFixBho);
    }
}

}  // namespace nqx::bho
