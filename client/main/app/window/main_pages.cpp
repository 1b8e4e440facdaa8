/*
 * Builds and switches the main window's pages: the title bar with its picture buttons and five
 * tabs, the overview in a first and a second generation layout, the state pages shown while the
 * token cannot be used, and the hosted windows for activation, binding, password, reset and
 * feedback. Every position comes from At, relative to the configured page origin. SwitchTo hides
 * m_current through HidePage, records the new page and shows it through ShowPage; SwitchTo1 does
 * the same with the reduced first-generation pair HidePage1 and ShowPage1. Most pages are built
 * once through EnsurePages and the book page on first use, and after a page is shown the keyboard
 * goes to its hosted window, or waits in m_fieldOnActivation until the main window is active.
 */
#include "main_pages.h"

#include <cstdio>
#include <ctime>

#include "client_globals.h"
#include "device_state.h"
#include "files/data_folder.h"
#include "host_windows.h"
#include "overview_reminders.h"
#include "reg_call_back.h"
#include "premultiply.h"
#include "PrefstoreAPI.h"
#include "start_trace.h"
#include "text/code_page.h"
#include "text/record_field.h"
#include "token_detection.h"
#include "token_use.h"

namespace {

// The face name given to every text this file creates.
constexpr wchar_t kFace[] = L"微软雅黑";
// X offsets of the five tabs, 126 apart (140, 140+126=266, ...); PlaceTabs lays them out again
// with the same 126 step from kTabX[0], so the two must agree.
constexpr int kTabX[kTabCount] = {140, 266, 392, 518, 644};
// Tab index to page; its order must match kTabIds and g_clientSetting.tabImages, since
// BuildTitleBar pairs the i-th id with the i-th tab picture.
constexpr int kPageOf[kTabCount] = {kPageHome, kPageData, kPageFirmware, kPageBackup, kPageQuickLogin};
constexpr UINT kTabIds[kTabCount] = {IDC_TAB_HOME, IDC_TAB_DATA, IDC_TAB_FIRMWARE, IDC_TAB_BACKUP,
                                     IDC_TAB_QUICK_LOGIN};

// Read from the settings on each call, so a changed origin moves only controls placed after the
// change.
int OX() {
    return g_clientSetting.pageOriginX;
}
int OY() {
    return g_clientSetting.pageOriginY;
}

// A rectangle relative to the page origin: with an origin of (10, 20), At(0, 141, 900, 459) gives
// (10, 161)-(910, 620).
CRect At(int x, int y, int cx, int cy) {
    return CRect(OX() + x, OY() + y, OX() + x + cx, OY() + y + cy);
}

// Returns -1 for pages with no tab of their own, such as the state and hosted pages; MarkTab then
// does nothing.
int TabIndexOf(int page) {
    for (int i = 0; i < kTabCount; ++i)
        if (kPageOf[i] == page) return i;
    return -1;
}

}  // namespace

BEGIN_MESSAGE_MAP(MainPages, CCmdTarget)
if (m_titleBar.OnMessage(message, wParam, lParam, pResult)) return TRUE;
// The second generation's show-backup-key button, created in BuildOverview.
ON_COMMAND(IDC_BTN_SHOW_BACKUP_KEY, &MainPages::OnShowBackupKey)
END_MESSAGE_MAP()

const MainPages::StatePage MainPages::kStatePages[6] = {
    {kPageNoToken, IDC_STATE_NO_TOKEN, L"RES\\AppSkin\\PrivateImg\\AppSkin_Disconn.png", IDC_BTN_HOMEPAGE,
     L"查看官网"},
    {kPageNotActivated, IDC_STATE_NOT_ACTIVATED, L"RES\\NotActive.png", IDC_BTN_ACTIVATE, L"激活"},
    {kPageLocked, IDC_STATE_LOCKED, L"RES\\DeviceLock.png", IDC_BTN_UNLOCK, L"解锁"},
    {kPageClockLost, IDC_STATE_CLOCK_LOST, L"RES\\timelost.png", IDC_BTN_RESET_CLOCK, L"重置设备时间"},
    {kPageFirmwareTooOld, IDC_STATE_FIRMWARE_TOO_OLD, L"RES\\version.png", IDC_BTN_UPGRADE_OLD, L"升级"},
    {kPageNotReady, IDC_STATE_NOT_READY, L"RES\\noready_or_testdevice.png", 0, nullptr},
};

namespace {

// The title bar's button pictures, in the order of its buttons; they and the tabs' are decoded
// while the window is made (TitleBarPictures).
constexpr const wchar_t* kTitleButtonPictures[4] = {L"RES\\logo.png", L"RES\\iconclose.png",
                                                    L"RES\\iconmin.png", L"RES\\iconset.png"};

}  // namespace

// The title-bar paths in the order BuildTitleBar consumes them: the four title buttons, then one
// picture per tab, so a prefetch can decode them at matching indexes.
std::vector<std::wstring> MainPages::TitleBarPictures() {
    std::vector<std::wstring> paths;
    for (const wchar_t* picture : kTitleButtonPictures) paths.push_back(PrefstoreAPI::res_path(picture));
    for (const wchar_t* tab : g_clientSetting.tabImages) paths.push_back(PrefstoreAPI::res_path(tab));
    return paths;
}

// decoded may be null; firstPicture is the index inside decoded of the first title picture, so the
// title bar's pictures need not start the prefetch.
void MainPages::BuildTitleBar(PicturePrefetch* decoded, size_t firstPicture) {
    CWnd* window = &parts_.window;
    // CreatePointFont takes tenths of a point, hence the factor of ten.
    m_titleFont.CreatePointFont(g_clientSetting.titleFontSize * 10, kFace);
    m_presenceText = kTextNotConnected;
    m_titleBar.SetHolder(window->m_hWnd);
    struct Button {
        UINT id;
        CRect rect;
        int frames;
        const wchar_t* tip;
    } buttons[] = {
        {IDC_LOGO, At(10, 4, 47, 47), 1, L"Norqal主页"},
        {IDC_CLOSE, At(854, 0, 46, 28), 4, L"关闭"},
        {IDC_HIDE, At(808, 0, 46, 28), 4, L"隐藏"},
        {IDC_SETTINGS, At(762, 0, 46, 28), 4, L"设置"},
    };
    const std::vector<std::wstring> pictures = TitleBarPictures();
    size_t next = 0;
    // Decoded ahead when the start asked for them, else here.
    const auto add = [&](UINT id, const CRect& rect, int frames, const wchar_t* tip) {
        // With firstPicture 3, the first tab (the fifth picture) is taken from index 3 + 4 = 7; a
        // slot that yields a null image falls back to loading from disk.
        CImage strip = decoded ? decoded->Take(firstPicture + next) : CImage();
        // A picture that also fails to load leaves the strip null, and the button is still added
        // with it.
        if (strip.IsNull() && strip.Load(pictures[next].c_str()) == S_OK) PremultiplyAlpha(strip);
        // Advanced for every button, decoded or loaded, so next stays aligned with both pictures
        // and the prefetch.
        ++next;
        m_titleBar.Add(id, rect.TopLeft(), static_cast<CImage&&>(strip), frames, rect.Size(), tip);
    };
    for (const Button& b : buttons) add(b.id, b.rect, b.frames, b.tip);
    // The tabs all sit at y 55, 120 by 89, with four frames each, like the title buttons other
    // than the logo.
    for (int i = 0; i < kTabCount; ++i) add(kTabIds[i], At(kTabX[i], 55, 120, 89), 4, nullptr);

    wchar_t version[64];
    std::swprintf(version, 64, L"版本号：%s", L"1.6.0.261");
    struct Text {
        CStaticEx* text;
        const wchar_t* content;
        CRect rect;
    } texts[] = {
        {&m_textServer, L"已成功连接到服务器", CRect(271, 571, 431, 595)},
        {&m_textVersion, version, CRect(421, 571, 571, 595)},
        {&m_textDownload, L"", CRect(567, 571, 947, 595)},
    };
    // The texts are created without WS_VISIBLE, so they stay hidden until ShowCloudTexts; their
    // background brush is replaced with a solid one and m_bOpaqueText set so the text paints its
    // own background over the band.
    for (const Text& t : texts) {
        t.text->Create(t.content, WS_CHILD, t.rect, window);
        t.text->SetTextFont(kFace, g_clientSetting.titleFontSize, g_clientSetting.titleTextColor);
        t.text->m_brushBack.DeleteObject();
        t.text->m_brushBack.CreateSolidBrush(RGB(14, 143, 231));
        t.text->m_bOpaqueText = true;
    }
}

// Shared by DrawTitleBar and SetPresenceText, so the invalidated area is exactly the one the text
// is drawn in.
CRect MainPages::PresenceRect() const {
    return At(200, 4, 500, 24);
}

// Buttons are drawn first and the presence text over them; before BuildTitleBar has made the font,
// or with an empty text, only the buttons are drawn.
void MainPages::DrawTitleBar(HDC dc) const {
    m_titleBar.Draw(dc);
    if (m_presenceText.empty() || !m_titleFont.m_hObject) return;
    // SaveDC and RestoreDC undo the background mode, colour and font selected below, so the
    // caller's device context is unchanged.
    const int saved = ::SaveDC(dc);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, g_clientSetting.titleTextColor);
    ::SelectObject(dc, m_titleFont.m_hObject);
    CRect rect = PresenceRect();
    ::DrawTextW(dc, m_presenceText.c_str(), static_cast<int>(m_presenceText.size()), &rect,
                DT_SINGLELINE | DT_TOP | DT_CENTER);
    ::RestoreDC(dc, saved);
}

// Safe to call again: the indicator window is created once, but its band picture is reloaded on
// each call.
void MainPages::LoadCloudIndicator() {
    // Hidden until a page shows it, so made after the first paint; above the state pictures made
    // before it, which reach over the band.
    if (!m_btnCloud.m_hWnd) {
        // HWND_TOP lifts it above the state pictures, which were created earlier and reach over
        // the band.
        m_btnCloud.Create(L"ecloud", WS_CHILD | BS_OWNERDRAW, CRect(238, 573, 282, 603), &parts_.window,
                          IDC_CLOUD);
        ::SetWindowPos(m_btnCloud.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    m_imgBlueBottom.Load(PrefstoreAPI::res_path(L"RES\\bluebottom.png").c_str());
    m_btnCloud.SetImage(g_clientSetting.cloudIndicatorImage, 4, &m_imgBlueBottom, OX(), OY());
}

// With onlyPage kPageNone every state page is built; otherwise only the one asked for. Pictures
// already created are skipped, so one page can be built early and the rest later without
// duplicates.
void MainPages::BuildStatePages(int onlyPage, CImage noTokenPicture) {
    CWnd* window = &parts_.window;
    for (int i = 0; i < 6; ++i) {
        const StatePage& page = kStatePages[i];
        // m_statePictures and m_stateButtons are indexed like kStatePages, not by page number.
        if (m_statePictures[i].m_hWnd || (onlyPage != kPageNone && page.page != onlyPage)) continue;
        // Clipped by its siblings: the picture reaches over the bottom band, whose texts lie above it.
        m_statePictures[i].Create(PrefstoreAPI::res_path(page.picture).c_str(),
                                  WS_CHILD | WS_CLIPSIBLINGS | SS_BITMAP, At(0, 141, 900, 459), window,
                                  page.pictureId);
        // A no-token picture decoded ahead replaces the one the control loaded from its path; a
        // null image leaves the loaded one.
        if (page.page == kPageNoToken && !noTokenPicture.IsNull())
            m_statePictures[i].AdoptPicture(static_cast<CImage&&>(noTokenPicture));
        // Only the not-ready page has no button, so its m_stateButtons entry is never created.
        if (!page.button) continue;
        // The default button spot; the no-token button uses a fixed window rectangle instead, and
        // the clock-lost button sits 30 pixels lower.
        CRect rect = At(498, 404, 200, 60);
        if (page.page == kPageNoToken) rect = CRect(700, 265, 780, 295);
        if (page.page == kPageClockLost) rect = At(498, 434, 200, 60);
        m_stateButtons[i].Create(page.button, WS_CHILD | BS_OWNERDRAW, rect, window, page.buttonId);
        m_stateButtons[i].SetText(page.button);
    }
}

// Both overview layouts are created hidden and overlap at the same picture rectangle; ShowOverview
// and ShowNewGenOverview choose which controls appear.
void MainPages::BuildOverview() {
    CWnd* window = &parts_.window;
    m_overviewPicture.Create(PrefstoreAPI::res_path(L"RES\\NQ6E.png").c_str(), WS_CHILD | SS_BITMAP,
                             At(25, 243, 120, 220), window);
    m_overviewTitle.Create(L"设备概览", WS_CHILD, At(28, 170, 120, 25), window);
    m_overviewTitle.SetTextFont(kFace, 14, RGB(61, 61, 61));
    const wchar_t* labels[5] = {L"序列号：", L"设备型号：", L"自动熄屏：", L"自动关机：", L"固件版本："};
    // The gap between 279 and 347 is where the second generation's third row (245 + 34 * 2 = 313)
    // goes, so its three rows and rows 2 to 4 here form one column.
    const int rows[5] = {245, 279, 347, 381, 415};
    for (int i = 0; i < 5; ++i) {
        m_overviewLabels[i].Create(labels[i], WS_CHILD, At(175, rows[i], 80, 22), window);
        m_overviewValues[i].Create(L"", WS_CHILD, At(262, rows[i], 200, 22), window);
        m_overviewLabels[i].SetTextFont(kFace, g_clientSetting.bodyFontSize, g_clientSetting.bodyColor);
        m_overviewValues[i].SetTextFont(kFace, g_clientSetting.bodyFontSize, g_clientSetting.bodyColor);
    }
    const wchar_t* captions[2] = {L"密码", L"密条"};
    for (int i = 0; i < 2; ++i) {
        // The two counters sit at x 642 and 642 + 108 = 750, starting at 0/100 until FillOverview
        // writes them.
        m_overviewCounters[i].Create(L"0/100", WS_CHILD | SS_CENTER, At(642 + 108 * i, 230, 60, 30), window);
        m_overviewCaptions[i].Create(captions[i], WS_CHILD | SS_CENTER, At(642 + 108 * i, 490, 60, 22),
                                     window);
        m_overviewCounters[i].SetTextFont(kFace, g_clientSetting.bodyFontSize + 1, g_clientSetting.bodyColor);
        m_overviewCaptions[i].SetTextFont(kFace, g_clientSetting.bodyFontSize + 1, g_clientSetting.bodyColor);
    }

    // The second generation's picture and rows: name, bound account, backup password.
    m_newGenPicture.Create(PrefstoreAPI::res_path(L"RES\\Q9_NQL_UkeyInfo.png").c_str(), WS_CHILD | SS_BITMAP,
                           At(25, 243, 120, 220), window);
    const wchar_t* newGenLabels[3] = {L"名称：", L"绑定账号：", L"备份密码："};
    const int newGenWidths[3] = {180, 80, 160};
    for (int i = 0; i < 3; ++i) {
        m_newGenLabels[i].Create(newGenLabels[i], WS_CHILD, At(175, 245 + 34 * i, 80, 22), window);
        m_newGenValues[i].Create(L"", WS_CHILD, At(262, 245 + 34 * i, newGenWidths[i], 22), window);
        m_newGenLabels[i].SetTextFont(kFace, g_clientSetting.bodyFontSize, g_clientSetting.bodyColor);
        m_newGenValues[i].SetTextFont(kFace, g_clientSetting.bodyFontSize, g_clientSetting.bodyColor);
    }
    // The account value is widened from its 80 pixels to 180, the same as the name row.
    m_newGenValues[1].SetWindowPos(nullptr, 0, 0, 180, 22, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The backup password row only ever shows this fixed hint, in a smaller grey font;
    // FillNewGenOverview leaves it alone.
    m_newGenValues[2].SetWindowText(L"[请在Norqal上查看]");
    m_newGenValues[2].SetTextFont(kFace, g_clientSetting.secondaryFontSize, RGB(153, 153, 153));
    // On the backup password row, to its right.
    m_btnShowBackupKey.Create(L"查看", WS_CHILD | BS_OWNERDRAW, At(450, 313, 80, 22), window,
                              IDC_BTN_SHOW_BACKUP_KEY);
    m_btnShowBackupKey.SetText(L"查看");
    m_overviewExtras.Build(window);
}

// One OverviewTextsFor result feeds the five values, both counters and the extras, so they all
// describe the same copy of the device info.
void MainPages::FillOverview() {
    const tagDEVICEINFO info = parts_.device.Info();
    const OverviewTexts texts = OverviewTextsFor(info);
    const std::wstring* values[5] = {&texts.serial, &texts.model, &texts.screenOff, &texts.powerOff,
                                     &texts.firmware};
    for (int i = 0; i < 5; ++i) m_overviewValues[i].SetWindowText(values[i]->c_str());
    m_overviewCounters[0].SetWindowText(texts.items.text.c_str());
    m_overviewCounters[1].SetWindowText(texts.notes.text.c_str());
    m_overviewExtras.Fill(texts, info);
}

// The info is read again before FillOverview, so the rows show the token as it is now rather than
// what an earlier read left.
void MainPages::FillNewGenOverview() {
    parts_.detection.KeepPage(false);
    parts_.detection.ReadInfo();
    FillOverview();
    const tagDEVICEINFO info = parts_.device.Info();
    m_newGenValues[0].SetWindowText(info.szName);
    // The masked account the binding stored for this serial number.
    char account[128] = {};
    wchar_t wideAccount[128] = {};
    const std::string serial = parts_.device.SerialAnsi();
    if (PrefstoreAPI* store = PrefstoreAPI::Instance();
        store && !serial.empty() && store->Get_AccountInfo(serial, account))
        nqx::text::CodePageToWideField(wideAccount, nqx::text::FieldText(account));
    m_newGenValues[1].SetWindowText(wideAccount);

    // First sight of the token: the automatic backup is switched on, weekly from now.
    if (info.dwFlags & DEVICEINFO_SERIAL_VALID) {
        wchar_t value[2048] = {};
        // Defaults are written only when the read succeeds (returns 0) and the value is empty; any
        // stored value, TRUE or not, is kept.
        if (ReadConfigFun(info.szSerial, L"IsAutoBackup", value, sizeof value) == 0 && !value[0]) {
            wchar_t now[32];
            // The current time as decimal seconds, stored as the last backup so the first due date
            // is seven days later.
            std::swprintf(now, 32, L"%lu", static_cast<unsigned long>(std::time(nullptr)));
            WriteConfigFun(info.szSerial, L"IsAutoBackup", L"TRUE");
            WriteConfigFun(info.szSerial, L"PrevBackupTime", now);
            WriteConfigFun(info.szSerial, L"BackupInterval", L"7");
        }
    }
    // Whether the power-on password can be changed: asked again, as it may have been set since.
    parts_.detection.ReadPinSet();
    host_.QueueFirmwareList();
    parts_.reminders.ArmBackupReminder();
}

// Filling runs only on show and before the controls appear. Rows 0 and 1 and the first picture
// stay hidden, as the name, account and second picture take their place.
void MainPages::ShowNewGenOverview(bool show) {
    const int command = show ? SW_SHOW : SW_HIDE;
    if (show) FillNewGenOverview();
    m_overviewTitle.ShowWindow(command);
    for (int i = 2; i < 5; ++i) {
        m_overviewLabels[i].ShowWindow(command);
        m_overviewValues[i].ShowWindow(command);
    }
    for (int i = 0; i < 2; ++i) {
        m_overviewCounters[i].ShowWindow(command);
        m_overviewCaptions[i].ShowWindow(command);
    }
    m_newGenPicture.ShowWindow(command);
    for (int i = 0; i < 3; ++i) {
        m_newGenLabels[i].ShowWindow(command);
        m_newGenValues[i].ShowWindow(command);
    }
    m_btnShowBackupKey.ShowWindow(command);
    // The second argument selects the second generation's layout, with the power-on password state
    // read while filling.
    m_overviewExtras.Show(show, true, parts_.device.Flags().pinSet);
}

// After the controls are shown the firmware list is queued when the info is valid, and the first
// generation's reminders are refreshed.
void MainPages::ShowOverview(bool show) {
    const int command = show ? SW_SHOW : SW_HIDE;
    if (show) FillOverview();
    m_overviewPicture.ShowWindow(command);
    m_overviewTitle.ShowWindow(command);
    for (int i = 0; i < 5; ++i) {
        m_overviewLabels[i].ShowWindow(command);
        m_overviewValues[i].ShowWindow(command);
    }
    for (int i = 0; i < 2; ++i) {
        m_overviewCounters[i].ShowWindow(command);
        m_overviewCaptions[i].ShowWindow(command);
    }
    m_overviewExtras.Show(show, false);
    if (show) {
        if (parts_.device.Info().dwFlags & DEVICEINFO_INFO_VALID) host_.QueueFirmwareList();
        parts_.reminders.RefreshFirstGen();
    }
}

void MainPages::ShowCloudTexts(bool show) {
    const int command = show ? SW_SHOW : SW_HIDE;
    m_textServer.ShowWindow(command);
    m_textVersion.ShowWindow(command);
    m_textDownload.ShowWindow(command);
}

// Looks up the entry by page number; a button is shown only if it was created, which leaves the
// not-ready page and unbuilt pages without one.
void MainPages::ShowStatePage(int page, bool show) {
    for (int i = 0; i < 6; ++i) {
        if (kStatePages[i].page != page) continue;
        m_statePictures[i].ShowWindow(show ? SW_SHOW : SW_HIDE);
        if (m_stateButtons[i].m_hWnd) m_stateButtons[i].ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
}

// The tab's checked look; ignored for pages without a tab or before the tabs exist.
void MainPages::MarkTab(int page, bool checked) {
    const int tab = TabIndexOf(page);
    if (tab >= 0 && TabsBuilt()) m_titleBar.SetChecked(TabButton(tab), checked);
}

// Tab i goes to x = OX + firstX + 126 * i; with firstX 140 the third tab lands at 392, the same as
// kTabX[2].
void MainPages::PlaceTabs(int firstX, int count) {
    if (!TabsBuilt()) return;
    for (int i = 0; i < count; ++i) {
        m_titleBar.MoveTo(TabButton(i), CPoint(OX() + firstX + 126 * i, OY() + 55));
        m_titleBar.Show(TabButton(i), true);
    }
}

void MainPages::ShowTab(int tab, bool show) {
    if (TabsBuilt()) m_titleBar.Show(TabButton(tab), show);
}

void MainPages::EnableTabs(bool enable) {
    if (!TabsBuilt()) return;
    for (int tab = 0; tab < kTabCount; ++tab) m_titleBar.Enable(TabButton(tab), enable);
}

// Enables every tab unless the current page is one that keeps them disabled.
void MainPages::GiveTabsBack() {
    // The pages that show the tabs disabled: the token is made usable there first.
    static constexpr int kTabsHeld[] = {
        kPageNoToken,  kPageNotActivated, kPageActivation, kPageLocked, kPageClockLost, kPageFirmwareTooOld,
        kPageNotReady, kPageBindLogin,    kPageBindStep2,  kPageSetPin, kPageEnterPin,  kPageResetDevice};
    for (int page : kTabsHeld)
        if (page == m_current) return;
    EnableTabs(true);
}

// Shown but greyed, so the user sees the tabs without being able to leave the page.
void MainPages::ShowTabsDisabled() {
    if (!TabsBuilt()) return;
    for (int tab = 0; tab < kTabCount; ++tab) {
        m_titleBar.Show(TabButton(tab), true);
        m_titleBar.Enable(TabButton(tab), false);
    }
}

// A null text becomes empty, which DrawTitleBar draws as nothing; only the presence rectangle is
// invalidated and its background erased.
void MainPages::SetPresenceText(const wchar_t* text) {
    m_presenceText = text ? text : L"";
    const CRect rect = PresenceRect();
    CWnd& window = parts_.window;
    if (window.m_hWnd) ::InvalidateRect(window.m_hWnd, &rect, TRUE);
}

// Hiding first uses the old m_current; swapping the order would hide the new page instead.
void MainPages::SwitchTo(int page) {
    HidePage(m_current);
    m_current = page;
    ShowPage(page);
}

void MainPages::SwitchTo1(int page) {
    HidePage1(m_current);
    m_current = page;
    ShowPage1(page);
}

// kPageNone matches no case, so the next switch hides nothing.
void MainPages::HideCurrent(bool newGenPages) {
    if (newGenPages)
        HidePage(m_current);
    else
        HidePage1(m_current);
    m_current = kPageNone;
}

void MainPages::ShowPage(int page) {
    // Without a token any page but the no-token page only passes (the start shows the home page
    // before it knows): the pages can still wait.
    if (page != kPageNoToken && parts_.device.HasToken()) EnsurePages();
    HostWindows& hosts = parts_.hosts;
    // Hosted windows are created for any page that may use one.
    if (!HostWindows::IsPageWithoutHost(page)) hosts.Ensure();
    // Each show lays all five tabs out at their default positions again and makes them visible.
    PlaceTabs(kTabX[0], kTabCount);
    // Whether a host has its window decides between that window and a fallback picture or overview
    // below.
    const bool bindWindow = hosts.BindHost() && hosts.BindHost()->Hosted();
    const bool activeWindow = hosts.ActivationHost() && hosts.ActivationHost()->Hosted();
    switch (page) {
        case kPageNoToken:
            ShowTabsDisabled();
            ShowStatePage(kPageNoToken, true);
            ShowCloudTexts(true);
            break;
        case kPageHome:
            ShowStatePage(kPageNoToken, false);
            EnableTabs(true);
            ShowNewGenOverview(true);
            m_firmwarePage.ShowFor(page);
            break;
        case kPageBackup:
            MarkTab(page, true);
            ShowBackupPage(true);
            break;
        case kPageData:
            MarkTab(page, true);
            ShowBookPage(true);
            break;
        case kPageQuickLogin:
            MarkTab(page, true);
            hosts.Show(hosts.FlashLoginHost(), true);
            break;
        case kPageFirmware:
            host_.QueueFirmwareList();
            MarkTab(page, true);
            m_firmwarePage.SetTokenVersion(parts_.device.Info().szFirmware);
            m_firmwarePage.ShowFor(page);
            break;
        case kPageNotActivated:
        case kPageActivation:
            ShowTabsDisabled();
            if (activeWindow) {
                if (page == kPageActivation) hosts.ActivationHost()->EnableActiveButton();
                hosts.Show(hosts.ActivationHost(), true);
            } else {
                // Without the activation window the state picture tells the user what is wrong.
                ShowStatePage(kPageNotActivated, true);
            }
            ShowCloudTexts(page == kPageNotActivated);
            break;
        // Hands over to callBack and returns before Repaint and the keyboard; nothing of this page
        // is shown here.
        case kPageLocked:
            parts_.callBack.ShowResetDevicePage();
            return;
        case kPageClockLost:
        case kPageFirmwareTooOld:
        case kPageNotReady:
            ShowTabsDisabled();
            ShowStatePage(page, true);
            ShowCloudTexts(true);
            break;
        case kPageBindLogin:
            ShowTabsDisabled();
            ShowCloudTexts(false);
            if (bindWindow) {
                hosts.BindHost()->Reset();
                hosts.Show(hosts.BindHost(), true);
            } else {
                // Until the binding window is part of the client, the token's own overview.
                ShowNewGenOverview(true);
            }
            break;
        case kPageBindStep2:
            ShowTabsDisabled();
            if (hosts.BindStep2Host()) hosts.BindStep2Host()->RestartCountdown();
            hosts.Show(hosts.BindStep2Host(), true);
            ShowCloudTexts(false);
            break;
        case kPageSetPin:
        case kPageEnterPin:
            ShowTabsDisabled();
            if (hosts.PasswordHost()) hosts.PasswordHost()->Reset();
            hosts.Show(hosts.PasswordHost(), true);
            ShowCloudTexts(false);
            break;
        case kPageResetDevice:
            ShowTabsDisabled();
            if (hosts.ResetDeviceHost()) {
                hosts.ResetDeviceHost()->Reset();
                hosts.ResetDeviceHost()->StopCountdown();
            }
            if (hosts.ResetDeviceHost() && hosts.ResetDeviceHost()->Hosted()) {
                hosts.Show(hosts.ResetDeviceHost(), true);
            } else {
                ShowStatePage(kPageLocked, true);  // the locked picture until the reset window exists
            }
            ShowCloudTexts(false);
            break;
        // Feedback has no tab, so the quick login tab is marked in its place.
        case kPageFeedback:
            MarkTab(kPageQuickLogin, true);
            hosts.Show(hosts.FeedbackHost(), true);
            if (hosts.FeedbackHost()) hosts.FeedbackHost()->Refresh();
            break;
        default:
            break;
    }
    // Repaint before the keyboard, so the page is drawn before its window takes focus.
    Repaint();
    GiveKeyboardToPage(true);
}

void MainPages::HidePage(int page) {
    HostWindows& hosts = parts_.hosts;
    switch (page) {
        case kPageNoToken:
            ShowStatePage(kPageNoToken, false);
            ShowCloudTexts(true);
            break;
        case kPageHome:
            ShowNewGenOverview(false);
            m_firmwarePage.ShowFor(kPageNone);
            break;
        case kPageData:
            // Any wait for a key press on the token is ended before the book page goes.
            host_.EndKeyWait();
            MarkTab(page, false);
            ShowBookPage(false);
            break;
        case kPageBackup:
            ShowBackupPage(false);
            MarkTab(page, false);
            break;
        case kPageFirmware:
            MarkTab(page, false);
            m_firmwarePage.ShowFor(kPageNone);
            break;
        case kPageQuickLogin:
            MarkTab(page, false);
            // The site hint is a window of its own: it does not go with the page.
            if (hosts.FlashLoginHost()) hosts.FlashLoginHost()->HideHint();
            hosts.Show(hosts.FlashLoginHost(), false);
            break;
        case kPageNotActivated:
        case kPageActivation:
            ShowStatePage(kPageNotActivated, false);
            hosts.Show(hosts.ActivationHost(), false);
            break;
        case kPageLocked:
        case kPageClockLost:
        case kPageFirmwareTooOld:
        case kPageNotReady:
            ShowStatePage(page, false);
            ShowCloudTexts(true);
            break;
        case kPageBindLogin:
            ShowNewGenOverview(false);
            hosts.Show(hosts.BindHost(), false);
            break;
        case kPageBindStep2:
            hosts.Show(hosts.BindStep2Host(), false);
            break;
        case kPageSetPin:
        case kPageEnterPin:
            hosts.Show(hosts.PasswordHost(), false);
            break;
        case kPageResetDevice:
            ShowStatePage(kPageLocked, false);
            hosts.Show(hosts.ResetDeviceHost(), false);
            break;
        case kPageFeedback:
            MarkTab(kPageQuickLogin, false);
            hosts.Show(hosts.FeedbackHost(), false);
            break;
        default:
            break;
    }
}

// The first generation's pages: no tab layout, no hosted windows and no keyboard hand-off.
void MainPages::ShowPage1(int page) {
    // Without a token any page but the no-token page only passes (the start shows the home page
    // before it knows): the pages can still wait.
    if (page != kPageNoToken && parts_.device.HasToken()) EnsurePages();
    if (page == kPageNoToken || IsStatePage(page)) {
        ShowStatePage(page, true);
        ShowCloudTexts(true);
    }
    switch (page) {
        case kPageHome:
            ShowOverview(true);
            m_firmwarePage.ShowFor(page);
            break;
        case kPageBackup:
            ShowBackupPage(true);
            break;
        case kPageFirmware:
            host_.QueueFirmwareList();
            // Tab index 2 is the firmware tab in kTabIds.
            if (TabsBuilt()) m_titleBar.Enable(TabButton(2), true);
            m_firmwarePage.SetTokenVersion(parts_.device.Info().szFirmware);
            m_firmwarePage.ShowFor(page);
            break;
        case kPageData:
            ShowBookPage(true);
            break;
        default:
            break;
    }
    Repaint();
}

// Mirrors ShowPage1, so that each page it shows is hidden here.
void MainPages::HidePage1(int page) {
    if (page == kPageNoToken || IsStatePage(page)) {
        ShowStatePage(page, false);
        ShowCloudTexts(true);
    }
    switch (page) {
        case kPageHome:
            ShowOverview(false);
            m_firmwarePage.ShowFor(kPageNone);
            break;
        case kPageBackup:
            ShowBackupPage(false);
            break;
        case kPageData:
            host_.EndKeyWait();
            ShowBookPage(false);
            break;
        case kPageFirmware:
            m_firmwarePage.ShowFor(kPageNone);
            break;
        default:
            break;
    }
}

// Forwarded only when the password host exists and has its window.
void MainPages::KeyWaitEnded() {
    CDialog_PwdDlg* host = parts_.hosts.PasswordHost();
    if (host && host->Hosted()) host->Hosted()->KeyWaitEnded();
}

bool MainPages::ShownPageWaitsForKey() const {
    const HostedWindow* page = HostedPage();
    return page && page->WaitsForKey();
}

// The window hosted for the current page, or null for pages drawn by this class or a host without
// a window yet.
HostedWindow* MainPages::HostedPage() const {
    HostWindows& hosts = parts_.hosts;
    const auto hosted = [](auto* host) -> HostedWindow* { return host ? host->Hosted() : nullptr; };
    switch (m_current) {
        case kPageQuickLogin:
            return hosted(hosts.FlashLoginHost());
        case kPageNotActivated:
        case kPageActivation:
            return hosted(hosts.ActivationHost());
        case kPageBindLogin:
            return hosted(hosts.BindHost());
        case kPageBindStep2:
            return hosted(hosts.BindStep2Host());
        case kPageSetPin:
        case kPageEnterPin:
            return hosted(hosts.PasswordHost());
        case kPageResetDevice:
            return hosted(hosts.ResetDeviceHost());
        case kPageFeedback:
            return hosted(hosts.FeedbackHost());
        default:
            return nullptr;
    }
}

// While the window cannot take the keyboard, the request is kept. The OR keeps an earlier request
// for the field: a later call with fieldFirst false does not clear it, and WindowActivated then
// passes true.
void MainPages::GiveKeyboardToPage(bool fieldFirst) {
    HostedWindow* page = HostedPage();
    if (!page) {
        m_fieldOnActivation = false;
        return;
    }
    // Not while a box is over the window or another of its windows is active; at the start no
    // window may be active yet, and the page's field then activates the window.
    const HWND window = parts_.window.m_hWnd;
    const HWND active = ::GetActiveWindow();
    if (!window || !::IsWindowVisible(window) || !::IsWindowEnabled(window) || (active && active != window)) {
        m_fieldOnActivation = m_fieldOnActivation || fieldFirst;
        return;
    }
    m_fieldOnActivation = false;
    page->TakeKeyboard(fieldFirst);
}

// When activation already put the focus inside the page and no field request is pending, the focus
// is left there.
void MainPages::WindowActivated() {
    // The keyboard stays where the activation put it when that is inside the page.
    const HostedWindow* page = HostedPage();
    const HWND skin = page ? page->GetHWND() : nullptr;
    const HWND focus = ::GetFocus();
    if (!m_fieldOnActivation && skin && focus && (focus == skin || ::IsChild(skin, focus))) return;
    GiveKeyboardToPage(m_fieldOnActivation);
}

// Returns whether a hosted page took the keyboard, so the caller knows whether to place it itself.
bool MainPages::WindowFirstShown() {
    if (!HostedPage()) return false;
    GiveKeyboardToPage(true);
    return true;
}

// Made on first use; if Create fails nothing is kept and the next call tries again.
CBookPage* MainPages::BookPage() {
    if (m_pBookPage) return m_pBookPage.get();
    auto page = std::make_unique<CBookPage>(parts_.device);
    const CRect area = At(0, 141, 900, 459);
    // The tab buttons' transparent parts show this window's background where they lie on it.
    page->m_pTabBackground = &parts_.background;
    // The window background's origin relative to the book page: with an origin of (10, 20) the
    // area starts at (10, 161), giving (0, -141).
    page->m_tabBackgroundOrigin = CPoint(OX() - area.left, OY() - area.top);
    if (!page->Create(&parts_.window)) return nullptr;
    // The book page asks for the token to be opened again through detection.
    page->m_refreshToken = [this] { parts_.detection.OpenDevice(FALSE); };
    page->SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(), SWP_NOZORDER);
    m_pBookPage = std::move(page);
    return m_pBookPage.get();
}

// Hiding a book page that was never made does nothing, so the page is not created only to be
// hidden.
void MainPages::ShowBookPage(bool show) {
    if (!m_pBookPage && !show) return;
    if (CBookPage* page = BookPage()) page->ShowPage(show);
}

// ---- The first generation's binding --------------------------------------------------------------

void MainPages::OnShowBackupKey() {
    parts_.callBack.ShowBackupKey();
}

// UpdateWindow paints at once rather than waiting for the next WM_PAINT.
void MainPages::Repaint() {
    CWnd& window = parts_.window;
    window.Invalidate(TRUE);
    window.UpdateWindow();
}

// The round-rect picture is premultiplied only when it loaded; each build is followed by a start
// mark for tracing.
void MainPages::BuildPages() {
    if (m_imgRoundRect.Load(PrefstoreAPI::res_path(L"RES\\roundRect.png").c_str()) == S_OK)
        PremultiplyAlpha(m_imgRoundRect);
    BuildOverview();
    StartMark("overview");
    m_firmwarePage.Build(&parts_.window, g_clientSetting.pageOriginX, g_clientSetting.pageOriginY);
    StartMark("firmware page");
    m_backupPage.Build(&parts_.window, &parts_.background);
    StartMark("backup page");
    // kPageNone builds every state page not made yet.
    BuildStatePages(kPageNone);
    StartMark("state pages");
}

// Builds once: after the first call m_pagesDeferred is false and later calls return at once.
void MainPages::EnsurePages() {
    if (!m_pagesDeferred) return;
    m_pagesDeferred = false;
    BuildPages();
}

// The data folder is looked up only when the page is shown; hiding passes an empty path.
void MainPages::ShowBackupPage(bool show) {
    m_backupPage.Show(show, show ? nqx::files::DataFolder() : std::wstring());
}
