// The main window's pages: the title bar, the tabs, the state pages, the device overview of both
// generations, and the firmware, backup and book pages; how each is built, and how each page
// number is shown and hidden in the second generation's set (ShowPage/HidePage) and the first's
// (ShowPage1/HidePage1), and which page is shown. Which page a token's state asks for is the
// window's choice.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"
#include "atlimage.h"
#include "book_page.h"
#include "device_context.h"
#include "device_state.h"
#include "button_ex.h"
#include "firmware_page.h"
#include "img_button.h"
#include "page_backup_list.h"
#include "page_commands.h"
#include "page_overview.h"
#include "painted_buttons.h"
#include "picture_prefetch.h"
#include "static_ex.h"
#include "token_detection.h"

class HostWindows;
class HostedWindow;
class OverviewReminders;
class RegCallBack;
class TokenDetection;

// Control and command ids of the pages.
enum MainPagesId : UINT {
    IDC_CLOUD = 1013,
    IDC_STATE_NO_TOKEN = 1353,
    IDC_STATE_NOT_ACTIVATED = 1354,
    IDC_STATE_LOCKED = 1432,
    IDC_STATE_CLOCK_LOST = 1357,
    IDC_STATE_FIRMWARE_TOO_OLD = 1434,
    IDC_STATE_NOT_READY = 1368,
    IDC_BTN_SHOW_BACKUP_KEY = 1477,
};

inline constexpr int kTabCount = 5;

// What the pages use of the window that holds them; called on the window's thread.
class MainPagesHost {
public:
    virtual void QueueFirmwareList() = 0;
    // A key press the token waits for ends before the data page goes.
    virtual void EndKeyWait() = 0;

protected:
    ~MainPagesHost() = default;
};

class MainPages : public CCmdTarget, public DetectedPages {
public:
    // The pages are children of window, drawn over its background; they read the token shown, and
    // have the detection read it again where a page asks (the book, the second generation's
    // overview). The locked page and the overview's 查看 button call into callBack.
    struct Parts {
        CWnd& window;
        CImage& background;
        DeviceContext& device;
        TokenDetection& detection;
        HostWindows& hosts;
        RegCallBack& callBack;
        OverviewReminders& reminders;  // the binding and backup reminders of the overview shown
    };
    MainPages(MainPagesHost& host, const Parts& parts) : host_(host), parts_(parts) {}

    // The title bar's pictures (its buttons', then the tabs'), full paths.
    static std::vector<std::wstring> TitleBarPictures();
    // The title bar's pictures come from the start's decoding from this index on, when it has them.
    void BuildTitleBar(PicturePrefetch* decoded, size_t firstPicture);
    // The state pages not built yet; only that of onlyPage unless it is kPageNone. The no-token
    // page takes its picture from noTokenPicture when the start decoded it.
    void BuildStatePages(int onlyPage, CImage noTokenPicture = CImage());
    // The overview, firmware, backup and state pages. With no token at start the first page is the
    // no-token page: the others are built once the window shows, or as soon as a token is detected
    // or another page asked for, whichever comes first (EnsurePages).
    void BuildPages();
    void DeferPages() { m_pagesDeferred = true; }
    void EnsurePages() override;
    void LoadCloudIndicator();

    // The page shown (the no-token page until another is; kPageNone after HideCurrent).
    int CurrentPage() const { return m_current; }
    // Hides the page shown and shows this one, from the second generation's set (SwitchTo) or the
    // first's (SwitchTo1).
    void SwitchTo(int page);
    void SwitchTo1(int page);
    // The first generation's first page at the window's start: nothing shown before it is hidden
    // (the no-token page's band texts stay as they are).
    void StartWith1(int page) {
        m_current = page;
        ShowPage1(page);
    }
    // Hides the page shown, from the second generation's set or the first's; none is shown then.
    void HideCurrent(bool newGenPages) override;
    void ShowPage(int page);
    void HidePage(int page);
    void ShowPage1(int page);
    void HidePage1(int page);
    void ShowTabsDisabled();
    void PlaceTabs(int firstX, int count);
    void EnableTabs(bool enable);
    // Enables the tabs unless the page shown keeps them disabled.
    void GiveTabsBack();
    void ShowTab(int tab, bool show);
    void SetPresenceText(const wchar_t* text);
    const std::wstring& PresenceText() const { return m_presenceText; }
    // The title bar's buttons, tabs and presence text, over the background the window painted.
    void DrawTitleBar(HDC dc) const;

    // The data page's rounded frame; null while it is not loaded.
    const CImage* DataPageFrame() const { return m_imgRoundRect.IsNull() ? nullptr : &m_imgRoundRect; }
    // The texts on the bottom band, which paint their own background.
    std::array<CStaticEx*, 3> BandTexts() { return {&m_textServer, &m_textVersion, &m_textDownload}; }
    // Whether a title bar button that takes the mouse is at a point of the client area: the title
    // bar drags the window everywhere else.
    bool TitleBarButtonAt(CPoint point) const { return m_titleBar.HitTest(point) >= 0; }

    // The window ended the token's key wait while its page stays: the password page gives back
    // what it sent and waited for.
    void KeyWaitEnded();
    // Whether the page shown waits for the token's key for a request of its own (the power-on
    // password's): another operation's wait is not the page's to end.
    bool ShownPageWaitsForKey() const;
    // The window is active again (a box over it closed, it came back from the tray): the skinned
    // page shown takes the keyboard, at the control that had it; at its first field when the page
    // was shown meanwhile.
    void WindowActivated();
    // The window shows for the first time: a skinned page shown before takes the keyboard at its
    // first field; false when the page shown is none.
    bool WindowFirstShown();
    // The skinned window of the page shown, or null (a page the main window draws itself).
    HostedWindow* HostedPage() const;

    // The book page, made hidden on first use; null when its window cannot be made.
    CBookPage* BookPage();
    void ShowBookPage(bool show);

    // The title bar's buttons and the tabs, drawn by the window (no windows of their own): the
    // logo, close, hide and settings, then tab i at kFirstTab + i.
    enum TitleBarButton : size_t { kLogo = 0, kClose, kHide, kSettings, kFirstTab };
    static size_t TabButton(int tab) { return kFirstTab + static_cast<size_t>(tab); }

    // State pages 0, 7, 8, 10, 11, 12 and their buttons.
    struct StatePage {
        int page;
        UINT pictureId;
        const wchar_t* picture;
        UINT buttonId;
        const wchar_t* button;
    };
    static const StatePage kStatePages[6];

    // The controls the window's other handlers fill, and that tests read.
    PaintedButtons& TitleBar() { return m_titleBar; }
    CImgButton& CloudButton() { return m_btnCloud; }
    CStaticEx& ServerText() { return m_textServer; }
    CStaticEx& VersionText() { return m_textVersion; }
    CStaticEx& OverviewPicture() { return m_overviewPicture; }
    CStaticEx& OverviewValue(size_t i) { return m_overviewValues[i]; }
    CStaticEx& OverviewCounter(size_t i) { return m_overviewCounters[i]; }
    CStaticEx& NewGenPicture() { return m_newGenPicture; }
    CStaticEx& NewGenValue(size_t i) { return m_newGenValues[i]; }
    OverviewExtras& Extras() { return m_overviewExtras; }
    BackupListPage& BackupPage() { return m_backupPage; }
    FirmwarePage& Firmware() { return m_firmwarePage; }
    // The book page if it was made (BookPage makes it).
    CBookPage* MadeBookPage() const { return m_pBookPage.get(); }

    DECLARE_MESSAGE_MAP()

private:
    void BuildOverview();
    void ShowOverview(bool show);
    void ShowNewGenOverview(bool show);
    void FillOverview();
    void FillNewGenOverview();
    void ShowBackupPage(bool show);
    void ShowCloudTexts(bool show);
    void ShowStatePage(int page, bool show);
    void MarkTab(int page, bool checked);
    void Repaint();
    void OnShowBackupKey();

    CRect PresenceRect() const;
    // The tabs are there once the title bar is built; a page hidden before that has none to mark.
    bool TabsBuilt() const { return m_titleBar.Count() == TabButton(kTabCount); }

    MainPagesHost& host_;
    Parts parts_;
    CImage m_imgRoundRect;   // the data page's, loaded with the pages
    CImage m_imgBlueBottom;  // behind the cloud indicator, loaded after the first paint
    PaintedButtons m_titleBar;
    CImgButton m_btnCloud;
    CStaticEx m_textServer, m_textVersion, m_textDownload;
    CStaticEx m_statePictures[6];
    CButtonEx m_stateButtons[6];
    // The home page (device overview) and the second generation's additions to it.
    CStaticEx m_overviewPicture, m_overviewTitle;
    CStaticEx m_overviewLabels[5];
    CStaticEx m_overviewValues[5];
    CStaticEx m_overviewCounters[2], m_overviewCaptions[2];
    CStaticEx m_newGenPicture;
    CStaticEx m_newGenLabels[3];
    CStaticEx m_newGenValues[3];
    CButtonEx m_btnShowBackupKey;
    // The overview's binding row, clock, lines and count bars (page_overview.h).
    OverviewExtras m_overviewExtras;
    // Page 2, the backup list (page_backup_list.h); its buttons run the handlers it is given.
    BackupListPage m_backupPage;
    // The firmware page (page 5).
    FirmwarePage m_firmwarePage;
    std::unique_ptr<CBookPage> m_pBookPage;  // the password book (page 3), made when first needed
    CFont m_titleFont;                       // the presence text's
    std::wstring m_presenceText;
    // A skinned page shown gives its first field the keyboard; while the window is not active
    // (a box over it), once it is.
    void GiveKeyboardToPage(bool fieldFirst);
    bool m_pagesDeferred = false;
    bool m_fieldOnActivation = false;
    int m_current = kPageNoToken;
};
