// SettingsFrameWnd: the client's settings window. Six sections in one scrolling container with a
// button for each on the left that jumps to it and follows the scrolling; the scheduled backup of
// the open token (IsAutoBackup, BackupInterval), the proxy settings, the data folder with its export
// into a ZIP file and its import, and the maker's web pages.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "basic_window.h"
#include "maker_pages.h"
#include "popups/skinned_window.h"
#include "program_start.h"

// What the window asks of the system; tests put their own in.
struct SettingsActions {
    std::function<std::wstring(HWND owner)> pickFolder;  // empty on cancel
    std::function<std::wstring(HWND owner)> pickFile;    // empty on cancel
    // Opens a web page or the data folder, and starts the Internet Options.
    nqx::shell::ShellOpener open;
    std::wstring dataFolder;  // the client's data folder, without a trailing backslash
    std::wstring homePage;    // the maker's home page
    // An import was staged: it takes effect once the client has started again (the system's asks
    // the client's restart). The window closes right after, once the success box is answered.
    std::function<void()> restart;
};
// The folder and file dialogs of the system, the shell, the data folder and the home page of the
// client's settings.
SettingsActions SystemSettingsActions();

class DeviceContext;

class SettingsFrameWnd : public popups::SkinnedWindow<BasicWindow> {
public:
    // The backup schedule shown and changed is the open token's of `device`.
    explicit SettingsFrameWnd(DeviceContext& device, SettingsActions actions = SystemSettingsActions());

    void InitWindow() override;
    void Init() override;

    bool OnSectionSelect(void* notification);
    bool OnContentScroll(void* notification);
    bool OnProxySettings(void* notification);
    bool OnHelpCenter(void* notification);
    bool OnShopLink(void* notification);
    bool OnSiteLink(void* notification);
    bool OnOpenDataFolder(void* notification);
    bool OnIntervalSelect(void* notification);
    bool OnAutoBackupChange(void* notification);
    bool OnClose(void* notification);
    bool OnExportImport(void* notification);

    // The archive an export at that local time writes into folder.
    static std::wstring ExportArchivePath(const std::wstring& folder, const std::wstring& stamp);

private:
    static constexpr int kSections = 6;
    // Scroll position at which section i begins.
    int SectionStart(int i) const;

    DeviceContext& m_device;
    SettingsActions m_actions;
    DuiLib::COptionUI* m_sectionButtons[kSections] = {};
    DuiLib::CContainerUI* H_settingsContent = nullptr;
    DuiLib::CControlUI* m_sections[kSections] = {};
    POINT m_contentOrigin{};
    POINT m_sectionEnds[kSections] = {};  // left and bottom of each section, taken in Init
    DuiLib::CComboUI* cmb_backupInterve = nullptr;
    DuiLib::COptionUI* m_isAutoBackup = nullptr;
    DuiLib::CControlUI* l_version_time = nullptr;
    DuiLib::CControlUI* l_version_no = nullptr;
    bool m_bJumping = false;
};

// Runs the window modally over owner. An import staged in it leaves the client's restart asked
// (RestartAsked).
void ShowSettingsWindow(DeviceContext& device, HWND owner);
