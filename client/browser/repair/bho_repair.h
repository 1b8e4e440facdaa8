// The client's check and repair of the browser helper object's registration. With administrator
// rights the client repairs in process; without, it starts FixBho elevated, waits for it to end
// and takes its result through the repair handshake.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "bho_key_set.h"
#include "win/handles.h"

class WindowTasks;

namespace nqx::bho {

inline constexpr wchar_t kRepairTitle[] = L"提示";
inline constexpr wchar_t kRepairHint[] = L"如有杀毒软件拦截，请选择允许或可信任！";

enum class RepairResult {
    Repaired,             // "修复完成，请重新尝试快登！"
    FailedInProcess,      // "修复失败，请重新修复或卸载安装最新版本！"
    FailedThroughFixBho,  // "修复失败，请重新修复！"
};
const wchar_t* RepairResultText(RepairResult result);

// Starts FixBho with elevation; a seam so that tests start a peer process instead.
class ElevatedStarter {
public:
    virtual ~ElevatedStarter() = default;
    // The started process, or none with the reason (ERROR_CANCELLED: the user refused).
    virtual win::UniqueHandle Start(const std::wstring& program, DWORD* error) = 0;
};

// ShellExecuteEx with the verb "runas", hidden, keeping the process handle.
class RunasStarter final : public ElevatedStarter {
public:
    win::UniqueHandle Start(const std::wstring& program, DWORD* error) override;
};

// Whether the process's token is a member of the built-in Administrators group; false when the
// test itself fails.
bool IsRunAsAdmin();

struct RepairSetup {
    std::wstring folder;  // the client's folder, ending with a backslash
    RegistryBase registry;
    bool sixtyFourBitWindows = true;
    bool runAsAdmin = false;
    std::shared_ptr<ElevatedStarter> starter;
    DWORD fixBhoWaitMs = 120000;  // FixBho copies two files and writes keys; antivirus may ask first
};
// The setup of this client: its folder, the system registry, its rights, FixBho through "runas".
RepairSetup ClientRepairSetup();

// The builds are beside the client and every key holds what a repair writes.
bool IsBhoRegistered(const RepairSetup& setup);
// Copies missing builds from "AccessoryFile" and writes the key set.
RepairResult RepairInProcess(const RepairSetup& setup);
// Starts "FixBho.exe" beside the client elevated and returns without waiting: its result comes
// through the repair handshake. Nothing starts with administrator rights (the client repairs in
// process then). The started process, or none with the reason.
win::UniqueHandle RunFixBho(const RepairSetup& setup, DWORD* error);
// Makes the handshake objects, runs FixBho, waits for it (bounded) and takes its status; anything
// but kRepairDone is a failure.
RepairResult RepairThroughFixBho(const RepairSetup& setup);

// The quick-login window's side of a repair, called on the window's thread only.
class RepairHost {
public:
    virtual ~RepairHost() = default;
    virtual void EnableRepairButton(bool enable) = 0;
    virtual void ShowRepairResult(RepairResult result) = 0;
};

// Called on the window's thread: disables the button, repairs in process with administrator
// rights, otherwise waits for FixBho as one of the window's tasks, and enables the button again
// before the result is shown. A window gone meanwhile (its tasks destroyed) gets nothing.
void RepairBrowserHelper(WindowTasks& tasks, const std::shared_ptr<RepairHost>& host, RepairSetup setup);

}  // namespace nqx::bho
