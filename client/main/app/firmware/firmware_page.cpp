/*
 * Builds and updates the firmware page's controls and the upgrade button it shares with the home
 * page. Build creates every child at offsets from one origin; ShowList stores the offered url and
 * whether the offer is newer than the token's version, and ShowFor and the button's placement read
 * that state. SetStatus, SetProgress and SetUpgrading report a running upgrade, and two free
 * functions compose the notes text and the restart message.
 */
#include "firmware_page.h"

#include "client_globals.h"
#include "device_state.h"

namespace {

constexpr wchar_t kFace[] = L"微软雅黑";
// On the home page the upgrade button stands in the column of the overview's other buttons
// (去绑定, 修改名称, 查看): 16 pixels further left it stood out of line with them.
constexpr int kHomeButtonX = 450;

}  // namespace

// A null date or null notes count as empty. Notes "a\rb\nc\r\nd" become "a\r\nb\r\nc\r\nd": each
// lone break and each pair gives one "\r\n".
std::wstring FirmwareDetailsText(const wchar_t* date, const wchar_t* notes) {
    std::wstring text = L"版本日期：";
    text += date ? date : L"";
    text += L"\r\n";
    for (const wchar_t* p = notes ? notes : L""; *p; ++p) {
        if (*p == L'\r') {
            // The '\n' of a "\r\n" pair is skipped, so the pair does not make two breaks.
            if (p[1] == L'\n') ++p;
            text += L"\r\n";
        } else if (*p == L'\n') {
            text += L"\r\n";
        } else {
            text += *p;
        }
    }
    return text;
}

std::wstring RestartedTokenReason(const wchar_t* version) {
    std::wstring text = L"固件升级成功！";
    // A null or empty version leaves out the version sentence.
    if (version && *version) {
        text += L"当前版本号：";
        text += version;
        text += L"。";
    }
    return text + L"Norqal已重启，请重新输入开机密码。";
}

void FirmwarePage::Build(CWnd* parent, int originX, int originY) {
    originX_ = originX;
    originY_ = originY;
    // Rectangles are relative to the origin: with origin (10, 20), at(50, 180, 107, 24) spans left
    // 60, top 200, right 167, bottom 224.
    auto at = [&](int x, int y, int cx, int cy) {
        return CRect(originX + x, originY + y, originX + x + cx, originY + y + cy);
    };
    const int body = g_clientSetting.bodyFontSize + 1;
    const COLORREF colour = g_clientSetting.bodyColor;
    m_label.Create(L"当前版本号：", WS_CHILD, at(50, 180, 107, 24), parent);
    m_version.Create(L"", WS_CHILD, at(158, 180, 221, 24), parent);
    m_heading.Create(L"", WS_CHILD, at(50, 223, 105, 24), parent);
    m_upToDate.Create(L"已是最新版", WS_CHILD, at(158, 223, 221, 24), parent);
    // Where an offer stands, the version offered stands beside its heading instead.
    m_offered.Create(L"", WS_CHILD, at(158, 223, 221, 24), parent);
    for (CStaticEx* text : {&m_label, &m_version, &m_heading, &m_offered})
        text->SetTextFont(kFace, body, colour);
    // Unlike the other texts, the up-to-date text is black instead of the body colour.
    m_upToDate.SetTextFont(kFace, body, RGB(0, 0, 0));
    m_notes.Create(WS_CHILD | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                   at(61, 261, 798, 205), parent, IDC_FIRMWARE_NOTES);
    // CreatePointFont takes tenths of a point, hence the factor of 10.
    m_notesFont.CreatePointFont(g_clientSetting.bodyFontSize * 10, kFace);
    m_notes.SetFont(&m_notesFont);
    m_progress.Create(WS_CHILD, at(50, 518, 720, 22), parent, IDC_FIRMWARE_PROGRESS);
    // Only an initial range; SetProgress replaces it with the byte counts.
    m_progress.SetRange32(0, 100);
    m_status.Create(L"", WS_CHILD, at(50, 550, 360, 24), parent, IDC_FIRMWARE_STATUS);
    m_status.SetTextFont(kFace, 11, RGB(102, 102, 102));
    // Created at the home page's place; PlaceButton moves it when the page changes.
    m_upgrade.Create(L"升级", WS_CHILD | BS_OWNERDRAW, at(kHomeButtonX, 415, 80, 22), parent,
                     IDC_BTN_UPGRADE);
    m_upgrade.SetText(L"升级");
}

void FirmwarePage::PlaceButton(int page) {
    // On the home page beside the firmware row; on the firmware page beside the version texts.
    const CPoint where = page == kPageFirmware ? CPoint(390, 180) : CPoint(kHomeButtonX, 415);
    m_upgrade.SetWindowPos(nullptr, originX_ + where.x, originY_ + where.y, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FirmwarePage::ShowFor(int page) {
    const int command = page == kPageFirmware ? SW_SHOW : SW_HIDE;
    for (CWnd* w :
         {static_cast<CWnd*>(&m_label), static_cast<CWnd*>(&m_version), static_cast<CWnd*>(&m_heading),
          static_cast<CWnd*>(&m_notes), static_cast<CWnd*>(&m_status)})
        w->ShowWindow(command);
    // "Up to date" needs a list that arrived (a url is kept) and an offer that is not newer.
    m_upToDate.ShowWindow(page == kPageFirmware && !newer_ && !url_.empty() ? SW_SHOW : SW_HIDE);
    m_offered.ShowWindow(page == kPageFirmware && newer_ ? SW_SHOW : SW_HIDE);
    // Hidden off the page but never shown here: SetProgress shows the bar when progress arrives.
    if (page != kPageFirmware) m_progress.ShowWindow(SW_HIDE);
    PlaceButton(page);
    m_upgrade.ShowWindow((page == kPageFirmware || page == kPageHome) && newer_ ? SW_SHOW : SW_HIDE);
}

void FirmwarePage::ShowList(const tagFIRMWARELIST* first, const wchar_t* tokenFirmware, int page) {
    const bool onPage = page == kPageFirmware;
    if (!first) {
        newer_ = false;
        url_.clear();
        m_upgrade.ShowWindow(SW_HIDE);
        m_progress.ShowWindow(SW_HIDE);
        m_upToDate.ShowWindow(SW_HIDE);
        m_offered.ShowWindow(SW_HIDE);
        if (onPage) {
            // Widened to 300 so the failure text fits; a list that arrives later sets it back to
            // 105.
            m_heading.SetWindowPos(nullptr, 0, 0, 300, 24, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            m_heading.SetWindowText(L"获取固件列表失败");
            m_notes.SetWindowText(L"");
        }
        return;
    }
    url_.assign(first->szUrl, wcsnlen(first->szUrl, std::size(first->szUrl)));
    m_notes.SetWindowText(FirmwareDetailsText(first->szDate, first->szNotes).c_str());
    m_heading.SetWindowPos(nullptr, 0, 0, 105, 24, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_heading.SetWindowText(L"新版本信息：");
    // Newer only when the comparison gives 1 or more; a null token version is compared as empty.
    newer_ = CompareARMVersionW(first->szVersion, tokenFirmware ? tokenFirmware : L"") >= 1;
    if (!newer_) {
        m_upgrade.ShowWindow(SW_HIDE);
        m_progress.ShowWindow(SW_HIDE);
        m_offered.ShowWindow(SW_HIDE);
        m_upToDate.ShowWindow(onPage ? SW_SHOW : SW_HIDE);
        return;
    }
    m_upToDate.ShowWindow(SW_HIDE);
    // Hidden while its text changes, so that its layered background is drawn again.
    m_offered.ShowWindow(SW_HIDE);
    m_offered.SetWindowText(
        std::wstring(first->szVersion, wcsnlen(first->szVersion, std::size(first->szVersion))).c_str());
    if (onPage) m_offered.ShowWindow(SW_SHOW);
    m_upgrade.SetText(L"升级");
    // On any other page the button's visibility is left as it was.
    if (page == kPageHome || onPage) {
        PlaceButton(page);
        m_upgrade.ShowWindow(SW_SHOW);
        m_upgrade.EnableWindow(TRUE);
    }
}

// Unlike a failed list, the heading's width stays and the progress bar keeps its state.
void FirmwarePage::ForgetOffer() {
    newer_ = false;
    url_.clear();
    m_upgrade.ShowWindow(SW_HIDE);
    m_heading.SetWindowText(L"");
    m_notes.SetWindowText(L"");
    m_upToDate.ShowWindow(SW_HIDE);
    m_offered.ShowWindow(SW_HIDE);
}

void FirmwarePage::SetTokenVersion(const wchar_t* text) {
    m_version.SetWindowText(text);
}

bool FirmwarePage::SetStatus(const wchar_t* text) {
    // While the page is hidden the text is not changed at all; ClearStatus is for that case.
    if (!m_status.IsWindowVisible()) return false;
    // Hidden and shown again so that its layered background is redrawn.
    m_status.ShowWindow(SW_HIDE);
    m_status.SetWindowText(text);
    m_status.ShowWindow(SW_SHOW);
    return true;
}

void FirmwarePage::SetProgress(uint32_t total, uint32_t done) {
    // The bar's range is an int: large totals are scaled to it.
    uint64_t whole = total, part = done;
    // Example: total 0xFFFFFFFF and done 0x80000000 shift once to 0x7FFFFFFF and 0x40000000,
    // keeping the bar half full. A total of 0 leaves a range of 0 to 0.
    while (whole > 0x7FFFFFFF) {
        whole >>= 1;
        part >>= 1;
    }
    m_progress.SetRange32(0, static_cast<int>(whole));
    m_progress.SetPos(static_cast<int>(part));
    // The bar shows only while the status text is visible, that is, on the firmware page.
    if (m_status.IsWindowVisible()) m_progress.ShowWindow(SW_SHOW);
}

void FirmwarePage::SetUpgrading(bool running) {
    m_upgrade.SetText(running ? L"升级中" : L"升级");
    m_upgrade.EnableWindow(running ? FALSE : TRUE);
    m_upgrade.Invalidate();
}
