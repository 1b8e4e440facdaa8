/*
 * Runs the settings popup. InitWindow looks up the skin's controls and wires their notifications
 * to the handlers, and Init fills in the texts, the interval list and the auto-backup switch from
 * the token's stored settings. The section options on the left and the scrolling content are kept
 * in step through SectionStart and the m_bJumping flag. All outside work goes through the
 * SettingsActions record (pickers, opening, data folder, restart), which SystemSettingsActions
 * fills for the real system. Export zips the data folder; import stages an archive, asks for a
 * restart and closes the window.
 */
#include "settings_frame_wnd.h"

#include <cwchar>
#include <memory>

#include "afxwin.h"
#include "backup_runs.h"
#include "backup_schedule.h"
#include "client_restart.h"
#include "data_conver.h"
#include "files/data_folder.h"
#include "popups/popup_controls.h"
#include "zip/data_import.h"
#include "zip/import_messages.h"
#include "zip/zip_utilities.h"

using namespace DuiLib;

namespace {

// Index i of this array and of kSectionNames refers to the same section. Their order must match
// the order of the sections in the content, because SectionStart takes each section's start from
// the end of the one before it.
constexpr const wchar_t* kSectionButtonNames[] = {L"opt_agent",       L"opt_autoBackup", L"opt_question",
                                                  L"opt_OnlineStore", L"opt_aboutUs",    L"opt_attentionUs"};
constexpr const wchar_t* kSectionNames[] = {L"h_agent",       L"h_backup",  L"h_question",
                                            L"h_onlinestore", L"h_aboutus", L"h_attentionus"};
constexpr wchar_t kCancelled[] = L"备份已取消";
constexpr wchar_t kImportDoneText[] =
    L"Norqix恢复成功！\r\n点击“确定”后Norqix将立即重新启动，恢复的数据在重新启动后生效。";

// A notification arrives as void*. A null pointer gives null here, which IsType treats as no match
// and SenderName as an empty name.
const TNotifyUI* Note(void* notification) {
    return static_cast<const TNotifyUI*>(notification);
}

bool IsType(void* notification, const wchar_t* type) {
    const TNotifyUI* msg = Note(notification);
    return msg && msg->sType == type;
}

std::wstring SenderName(void* notification) {
    const TNotifyUI* msg = Note(notification);
    return msg && msg->pSender ? std::wstring(msg->pSender->GetName()) : std::wstring();
}

// Modal to the window the person works in (the settings window), which gets the activation back.
void Tell(const wchar_t* text) {
    ::MessageBoxW(AfxGetModalOwner(nullptr), text, L"提示", MB_OK);
}

}  // namespace

SettingsActions SystemSettingsActions() {
    SettingsActions actions;
    actions.pickFolder = [](HWND owner) { return DataConver::GetFolderPath(L"请选择备份路径", owner); };
    actions.pickFile = [](HWND owner) {
        // The filter holds display-name and pattern pairs separated by nulls. std::size keeps
        // every embedded null and the terminator, where a constructor taking only the pointer
        // would stop at the first null.
        static const wchar_t kFilter[] = L"所有文件\0*.*\0Zip Files(*.zip)\0*.zip\0";
        return DataConver::GetFilePath(std::wstring(kFilter, std::size(kFilter)), L"请选择备份文件", owner);
    };
    actions.open = nqx::shell::OpenWithShell;
    actions.dataFolder = nqx::files::DataFolder();
    actions.homePage = MakerHomePage();
    // AskRestart only records the request; the application starts its successor at its exit.
    actions.restart = AskRestart;
    return actions;
}

// The window class name begins with PopupMsg_, the prefix CloseProductPopups uses to find this
// process's popups.
SettingsFrameWnd::SettingsFrameWnd(DeviceContext& device, SettingsActions actions)
    : SkinnedWindow(L"PopupMsg_SettingsFrameWnd", L"AppSkin_SettingsFrame.xml"),
      m_device(device),
      m_actions(std::move(actions)) {}

std::wstring SettingsFrameWnd::ExportArchivePath(const std::wstring& folder, const std::wstring& stamp) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path + L"Norqix备份_" + stamp + L".zip";
}

void SettingsFrameWnd::InitWindow() {
    EnableShadowWin(8, true);
    for (int i = 0; i < kSections; ++i) {
        CControlUI* button = popups::WireButton(m_PaintManager, kSectionButtonNames[i],
                                                MakeDelegate(this, &SettingsFrameWnd::OnSectionSelect));
        // A missing control leaves a null slot, and later code tests these pointers before using
        // them.
        m_sectionButtons[i] = button ? static_cast<COptionUI*>(button->GetInterface(L"Option")) : nullptr;
        m_sections[i] = popups::FindControl(m_PaintManager, kSectionNames[i]);
    }
    // The content container is wired too, so that its scroll notifications reach OnContentScroll.
    CControlUI* content = popups::WireButton(m_PaintManager, L"H_settingsContent",
                                             MakeDelegate(this, &SettingsFrameWnd::OnContentScroll));
    H_settingsContent = content ? static_cast<CContainerUI*>(content->GetInterface(L"IContainer")) : nullptr;
    popups::WireButton(m_PaintManager, L"opt_changeSet",
                       MakeDelegate(this, &SettingsFrameWnd::OnProxySettings));
    popups::WireButton(m_PaintManager, L"opt_helpCenter",
                       MakeDelegate(this, &SettingsFrameWnd::OnHelpCenter));
    for (const wchar_t* name : {L"btn_taobao", L"btn_jingdong"})
        popups::WireButton(m_PaintManager, name, MakeDelegate(this, &SettingsFrameWnd::OnShopLink));
    for (const wchar_t* name : {L"btn_grade_log", L"btn_officer_login"})
        popups::WireButton(m_PaintManager, name, MakeDelegate(this, &SettingsFrameWnd::OnSiteLink));
    popups::WireButton(m_PaintManager, L"btn_findPath",
                       MakeDelegate(this, &SettingsFrameWnd::OnOpenDataFolder));
    CControlUI* list = popups::WireButton(m_PaintManager, L"cmb_backupInterve",
                                          MakeDelegate(this, &SettingsFrameWnd::OnIntervalSelect));
    cmb_backupInterve = list ? static_cast<CComboUI*>(list->GetInterface(L"Combo")) : nullptr;
    CControlUI* option = popups::WireButton(m_PaintManager, L"m_isAutoBackup",
                                            MakeDelegate(this, &SettingsFrameWnd::OnAutoBackupChange));
    m_isAutoBackup = option ? static_cast<COptionUI*>(option->GetInterface(L"Option")) : nullptr;
    popups::WireButton(m_PaintManager, L"opt_close", MakeDelegate(this, &SettingsFrameWnd::OnClose));
    for (const wchar_t* name : {L"btn_selectCopyPath", L"btn_selectRestorePath"})
        popups::WireButton(m_PaintManager, name, MakeDelegate(this, &SettingsFrameWnd::OnExportImport));
    l_version_time = popups::FindControl(m_PaintManager, L"l_version_time");
    l_version_no = popups::FindControl(m_PaintManager, L"l_version_no");
    if (m_sectionButtons[0]) m_sectionButtons[0]->Selected(true);
}

void SettingsFrameWnd::Init() {
    if (auto* proxy = popups::FindControl(m_PaintManager, L"opt_changeSet")) {
        if (auto* button = static_cast<CButtonUI*>(proxy->GetInterface(L"Button"))) {
            button->SetHotBkColor(0xFF0099FF);
            button->SetHotTextColor(0xFFFFFFFF);
        }
    }
    popups::SetControlText(l_version_no, L"1.6.0.261");
    popups::SetControlText(l_version_time, L"Copyright © 2014-2026 Norqal. All rights reserved.");
    // Records the unscrolled positions of the container and of each section. Read after any
    // scrolling, they would be off by the scroll offset.
    if (H_settingsContent) {
        const RECT pos = H_settingsContent->GetPos();
        m_contentOrigin = {pos.left, pos.top};
    }
    for (int i = 0; i < kSections; ++i) {
        if (!m_sections[i]) continue;
        const RECT pos = m_sections[i]->GetPos();
        m_sectionEnds[i] = {pos.left, pos.bottom};
    }
    if (cmb_backupInterve) {
        for (const BackupIntervalChoice& choice : kBackupIntervals) {
            auto* item = new CListLabelElementUI;  // the list owns its items
            item->SetText(choice.text);
            cmb_backupInterve->Add(item);
        }
        cmb_backupInterve->SelectItem(BackupIntervalIndex(ReadTokenSetting(m_device, L"BackupInterval")),
                                      false);
    }
    if (m_isAutoBackup) {
        // Only the exact string TRUE counts as on; any other or missing value leaves the switch
        // off.
        m_isAutoBackup->Selected(ReadTokenSetting(m_device, L"IsAutoBackup") == L"TRUE");
        // An option already in that state tells nobody: the box follows the switch here too.
        if (cmb_backupInterve) cmb_backupInterve->SetEnabled(m_isAutoBackup->IsSelected());
    }
}

// With the container's top at y 100 and section 0 ending at y 400, section 1 starts at scroll
// offset 300. Section 0 always starts at 0.
int SettingsFrameWnd::SectionStart(int i) const {
    // Each section starts where the one before it ends (positions taken before any scrolling).
    return i == 0 ? 0 : m_sectionEnds[i - 1].y - m_contentOrigin.y;
}

bool SettingsFrameWnd::OnSectionSelect(void* notification) {
    // m_bJumping is set while this class scrolls or selects on its own. The notification that
    // change provokes is then ignored instead of bouncing back through the other handler.
    if (!IsType(notification, DUI_MSGTYPE_SELECTCHANGED) || !H_settingsContent || m_bJumping) return true;
    const CControlUI* sender = Note(notification)->pSender;
    for (int i = 0; i < kSections; ++i) {
        // Only the option that is now selected scrolls the content; a notification for an option
        // that became unselected does nothing.
        if (sender != m_sectionButtons[i] || !m_sectionButtons[i]->IsSelected()) continue;
        m_bJumping = true;
        H_settingsContent->SetScrollPos({0, SectionStart(i)});
        m_bJumping = false;
        break;
    }
    return true;
}

bool SettingsFrameWnd::OnContentScroll(void* notification) {
    if (!IsType(notification, DUI_MSGTYPE_SCROLL) || !H_settingsContent || m_bJumping) return true;
    const int y = H_settingsContent->GetScrollPos().cy;
    // The last section whose start is less than 40 pixels below the container's top.
    for (int i = kSections - 1; i >= 0; --i) {
        // Scanning from the last section down picks the lowest section that has been reached. With
        // starts 0, 300 and 700, offset 270 passes 300-40 = 260 and selects section 1, while 250
        // falls through to section 0, which any offset above -40 matches.
        if (y > SectionStart(i) - 40) {
            if (m_sectionButtons[i] && !m_sectionButtons[i]->IsSelected()) {
                m_bJumping = true;
                m_sectionButtons[i]->Selected(true);
                m_bJumping = false;
            }
            break;
        }
    }
    return true;
}

bool SettingsFrameWnd::OnProxySettings(void* notification) {
    if (popups::IsClick(notification))
        nqx::shell::StartSystemProgram(m_hWnd, {L"control.exe", L"inetcpl.cpl"}, m_actions.open);
    return true;
}

bool SettingsFrameWnd::OnHelpCenter(void* notification) {
    if (popups::IsClick(notification)) m_actions.open(m_hWnd, {kHelpCenterPage});
    return true;
}

bool SettingsFrameWnd::OnShopLink(void* notification) {
    if (popups::IsClick(notification))
        m_actions.open(m_hWnd,
                       {SenderName(notification) == L"btn_taobao" ? kTaobaoShopPage : kJingdongShopPage});
    return true;
}

bool SettingsFrameWnd::OnSiteLink(void* notification) {
    if (popups::IsClick(notification))
        m_actions.open(m_hWnd, {SenderName(notification) == L"btn_grade_log" ? kVersionHistoryPage
                                                                             : m_actions.homePage});
    return true;
}

bool SettingsFrameWnd::OnOpenDataFolder(void* notification) {
    if (popups::IsClick(notification)) m_actions.open(m_hWnd, {m_actions.dataFolder});
    return true;
}

bool SettingsFrameWnd::OnIntervalSelect(void* notification) {
    // A disabled list writes nothing, so the interval is stored only while auto-backup is on.
    if (!IsType(notification, DUI_MSGTYPE_ITEMSELECT) || !cmb_backupInterve ||
        !cmb_backupInterve->IsEnabled())
        return true;
    // GetCurSel can give -1 when nothing is selected; the bounds check also keeps the index inside
    // kBackupIntervals.
    const int index = cmb_backupInterve->GetCurSel();
    if (index >= 0 && index < static_cast<int>(std::size(kBackupIntervals)))
        WriteTokenSetting(m_device, L"BackupInterval", kBackupIntervals[index].days);
    return true;
}

bool SettingsFrameWnd::OnAutoBackupChange(void* notification) {
    if (!IsType(notification, DUI_MSGTYPE_SELECTCHANGED) || !m_isAutoBackup) return true;
    const bool on = m_isAutoBackup->IsSelected();
    if (cmb_backupInterve) cmb_backupInterve->SetEnabled(on);
    // The value is stored as the strings TRUE and FALSE, the form Init reads back.
    WriteTokenSetting(m_device, L"IsAutoBackup", on ? L"TRUE" : L"FALSE");
    return true;
}

bool SettingsFrameWnd::OnClose(void* notification) {
    if (popups::IsClick(notification)) Close(1);
    return true;
}

bool SettingsFrameWnd::OnExportImport(void* notification) {
    if (!popups::IsClick(notification)) return true;
    const std::wstring& data = m_actions.dataFolder;
    // This branch is export; any other sender falls through to import.
    if (SenderName(notification) == L"btn_selectCopyPath") {
        const std::wstring folder = m_actions.pickFolder(m_hWnd);
        if (folder.empty()) {
            Tell(kCancelled);
            return true;
        }
        const std::string stamp = DataConver::GetTimestap();
        const std::wstring archive = ExportArchivePath(folder, std::wstring(stamp.begin(), stamp.end()));
        // The archive holds the data folder itself as its top entry.
        if (nqx::client::ZipFolder(data, archive)) {
            Tell(L"已导出Norqix备份文件！");
        } else {
            ::DeleteFileW(archive.c_str());  // never leave half an archive that looks like a backup
            Tell(L"导出失败，未能写入Norqix备份文件。");
        }
        return true;
    }
    const std::wstring file = m_actions.pickFile(m_hWnd);
    if (file.empty()) {
        Tell(kCancelled);
        return true;
    }
    // Only entries inside the data folder's own top entry, checked whole before anything is written,
    // so a damaged or foreign archive stages nothing. The running client keeps what it read of the
    // old files (accounts, sites, token settings) and writes it back: the restored files replace
    // them at the next start, which follows at once: the client ends as on 退出 and starts again,
    // so nothing the person does meanwhile is undone by the import.
    // A failure says whether an import staged before is still in effect at the restart.
    const bool stagedBefore = nqx::client::HasStagedImport(data);
    nqx::client::ZipReport report;
    // HasStagedImport is read again after a failure, so the message can say whether an import
    // staged earlier is still in effect.
    if (nqx::client::StageDataImport(file, data, &report)) {
        Tell(kImportDoneText);
        // The restart is asked before Close, so the request is already recorded when the window
        // ends.
        if (m_actions.restart) m_actions.restart();
        Close(1);
    } else {
        Tell(nqx::client::StageFailureText(report.error, stagedBefore, nqx::client::HasStagedImport(data))
                 .c_str());
    }
    return true;
}

// ShowModal runs until the window closes, so the unique_ptr keeps the object alive for the whole
// modal run and frees it on return.
void ShowSettingsWindow(DeviceContext& device, HWND owner) {
    auto window = std::make_unique<SettingsFrameWnd>(device);
    window->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    window->CenterWindow();
    window->ShowModal();
}
