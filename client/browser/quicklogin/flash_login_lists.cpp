// The quick-login page's sections, built at run time from the account file, the recommended list
// and the layout record read from "common\ResConfig.xml".
//
// The layout record shares one shape between two buttons, so their attributes sit under other
// names: MoreBtn keeps textcolor in `color` and width, height, fixWidth, fixHeight in value1..4;
// NavBtn keeps selectedbkcolor in `color` and hotBkColor, selectedTextColor, width, height in
// value1..4. The accessors below are the only place that knows the mapping.
#include <algorithm>

#include "client_globals.h"
#include "data_conver.h"
#include "flash_login_wnd.h"
#include "icon_ui.h"
#include "PrefstoreAPI.h"
#include "quick_login_context.h"
#include "site_store.h"
#include "text/code_page.h"

using namespace DuiLib;

namespace {

constexpr wchar_t kMySitesText[] = L"我的快登";
constexpr wchar_t kRecommendText[] = L"系统推荐";
constexpr int kShownSites = 19;  // the twentieth cell holds "更多..."
// Both sections lay their sites out five to a row.
constexpr int kColumns = 5;
// Each icon is 20 px square, and its text button starts 18 px to the right of the icon's left
// edge.
constexpr int kIconSize = 20;
constexpr int kIconGap = 18;

// Reads the shared layout record by the MoreBtn names; it keeps a reference, so it must not
// outlive m_layout.
struct MoreBtnLayout {
    const RESBTN& b;
    const std::string& textcolor() const { return b.color; }
    int width() const { return b.value1; }
    int height() const { return b.value2; }
    int fixWidth() const { return b.value3; }
    int fixHeight() const { return b.value4; }
};

struct NavBtnLayout {
    const RESBTN& b;
    const std::string& selectedbkcolor() const { return b.color; }
    // The stored ints are taken as ARGB colours.
    DWORD hotBkColor() const { return static_cast<DWORD>(b.value1); }
    DWORD selectedTextColor() const { return static_cast<DWORD>(b.value2); }
    int width() const { return b.value3; }
    int height() const { return b.value4; }
};

CDuiString Dui(const std::string& text) {
    return DataConver::StringToDuiString(text);
}

// Every control built here floats at a fixed offset in its parent, which is what SizeToContent
// measures.
void Place(CControlUI* control, int x, int y, int cx, int cy) {
    control->SetFloat(true);
    control->SetFixedXY({x, y});
    control->SetFixedWidth(cx);
    control->SetFixedHeight(cy);
}

}  // namespace

void FlashLoginWnd::BuildMySiteList() {
    // Does nothing before the window is ready or when the skin has no site layout.
    if (!m_bReady || !m_pFlashLayout) return;
    // The buttons go: the hint must not keep one of them.
    if (m_pHint) {
        m_pHint->SetHoverLabel(nullptr);
        m_pHint->ShowWnd(false);
    }
    m_pFlashLayout->RemoveAll();
    m_mySites.clear();
    m_shownAccounts.Take(m_device);
    // The store's site list is reread on every build, and its names are republished in
    // g_mySiteNames in the ANSI code page.
    nqx::quicklogin::Store()->GetMySites(m_mySites, true, nqx::quicklogin::AccountFileName(m_device));
    g_mySiteNames.RemoveAll();
    for (const tagMY_SITE& site : m_mySites) g_mySiteNames.Add(nqx::text::WideToAnsi(site.name));

    // Rows are 50 px. Seven sites give r = 6 / 5 = 1, so the grid is 100 px and the section 150;
    // fifteen sites give 150 and 200. More than fifteen fix the grid at four rows, 200 and 250.
    const int n = static_cast<int>(m_mySites.size());
    int myLoginHeight = 46;
    int flashHeight = 0;
    // With no sites the grid gets zero height, the my-login area grows to 180 and the l_noSites
    // label is shown.
    if (n == 0) {
        myLoginHeight = 180;
        m_sectionHeight = 180;
    } else if (n <= 15) {
        const int r = (n - 1) / kColumns;
        flashHeight = 50 * (r + 1);
        m_sectionHeight = 50 * (r + 2);
    } else {
        flashHeight = 200;
        m_sectionHeight = 250;
    }
    if (m_pMyLogin) m_pMyLogin->SetFixedHeight(myLoginHeight);
    if (CControlUI* empty = Find(L"l_noSites")) empty->SetVisible(n == 0);
    m_pFlashLayout->SetFixedHeight(flashHeight);

    const MoreBtnLayout more{m_layout.MoreBtn};
    const bool showIcons = PrefstoreAPI::Instance()->is_show_icon();
    int i = 0;
    // Walks the list from its end, so the last site in the store's list takes the first cell; i
    // counts cells.
    for (auto it = m_mySites.rbegin(); it != m_mySites.rend(); ++it, ++i) {
        auto* button = new CButtonUI;
        button->SetFloat(true);
        button->SetUserData(L"special");
        // The twentieth cell, i = 19, sits at column 19 % 5 = 4 and row 19 / 5 = 3, the last cell
        // of a 5 by 4 grid. "更多..." takes it, and no further site is shown.
        if (i == kShownSites) {
            button->SetFont(0);
            button->SetName(L"FlashLoginMore");
            button->SetText(L"更多...");
            button->SetAttribute(L"align", Dui(more.b.align));
            button->SetAttribute(L"textpadding", Dui(more.b.textpadding));
            button->SetAttribute(L"textcolor", Dui(more.textcolor()));
            button->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnMoreClick);
            Place(button, 4 * more.width(), 3 * more.height(), more.fixWidth(), more.fixHeight());
            m_pFlashLayout->Add(button);
            break;
        }
        // For i = 7 the cell is column 2, row 1, so x is two MoreBtn widths and y one MoreBtn
        // height.
        const int x = (i % kColumns) * more.width();
        const int y = (i / kColumns) * more.height();
        // Button and icon both carry the site's name and share OnSiteClick, so a click on either
        // names the same site.
        button->SetName(it->name.c_str());
        button->SetText(FormatSiteTitle(it->title).c_str());
        button->SetToolTip(it->title.c_str());
        // A long title is broken in two lines.
        if (button->GetText().Find(L'\n') >= 0) button->SetAttribute(L"multiline", L"true");
        button->SetAttribute(L"align", Dui(more.b.align));
        button->SetAttribute(L"textpadding", Dui(m_layout.SysBtn.textpadding));
        button->SetHotTextColor(kSiteHotTextColor);
        button->RegisterCallBack(this);
        button->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnSiteClick);

        auto* icon = new CIconUI;
        // With the icon preference off, the icon control is still placed, empty, so the text keeps
        // its offset.
        if (showIcons) icon->SetAttribute(L"icon", GetSiteIcon(it->name).c_str());
        icon->SetName(it->name.c_str());
        icon->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnSiteClick);
        Place(icon, x, y, kIconSize, kIconSize);
        m_pFlashLayout->Add(icon);

        Place(button, x + kIconGap, y, more.fixWidth(), more.fixHeight());
        m_pFlashLayout->Add(button);
    }
    m_pFlashLayout->Invalidate();
}

void FlashLoginWnd::BuildNavigation() {
    // Without a left pane, only the option list is cleared.
    if (!m_pLeftLayout) {
        m_navOptions.clear();
        return;
    }
    // Walks backwards so removing an option does not shift the ones not yet visited; children of
    // any other class stay.
    for (int i = m_pLeftLayout->GetCount() - 1; i >= 0; --i) {
        CControlUI* item = m_pLeftLayout->GetItemAt(i);
        if (std::wstring_view(item->GetClass()) == L"OptionUI") m_pLeftLayout->Remove(item);
    }
    m_navOptions.clear();
    const NavBtnLayout nav{m_layout.NavBtn};
    // Row n sits n NavBtn heights down. The shared "leftLayout" group makes the options select one
    // at a time, and each option is remembered with its text.
    auto add = [&](const std::wstring& text, int row) {
        auto* option = new COptionUI;
        option->SetText(text.c_str());
        option->SetAttribute(L"align", Dui(nav.b.align));
        option->SetAttribute(L"textpadding", Dui(nav.b.textpadding));
        option->SetAttribute(L"selectedbkcolor", Dui(nav.selectedbkcolor()));
        option->SetHotBkColor(nav.hotBkColor());
        option->SetSelectedTextColor(nav.selectedTextColor());
        option->SetGroup(L"leftLayout");
        option->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnNavSelect);
        Place(option, 0, row * nav.height(), nav.width(), nav.height());
        m_pLeftLayout->Add(option);
        m_navOptions.emplace_back(text, option);
        return option;
    };
    COptionUI* mine = add(kMySitesText, 0);
    mine->SetFont(16);
    m_bFollowingScroll = true;  // selecting the first option must not scroll the pane
    mine->Selected(true);
    m_bFollowingScroll = false;
    add(kRecommendText, 1)->SetFont(16);
    // Groups follow the two fixed options from row 2, in the same order BuildRecommended lays out
    // their sections.
    int k = 2;
    for (const tagRECOMMEND_GROUP& group : m_groups)
        add(group.name, k++)->SetAttribute(L"textcolor", L"#FF000000");
}

void FlashLoginWnd::BuildRecommended() {
    if (!m_pSysLayout) return;
    m_pSysLayout->RemoveAll();
    m_pHeaderLine = nullptr;
    // Entry 0 is the my-sites label and entry 1 the recommended header, followed by one label per
    // group, so entry i matches navigation row i.
    m_sections.assign(1, m_pFlashLabel);
    const RESLABELMAX& max = m_layout.SyslabelMax;
    const RESLABELMIN& min = m_layout.SyslabelMin;
    const RESSYSBTN& sys = m_layout.SysBtn;
    const MoreBtnLayout more{m_layout.MoreBtn};
    const bool showIcons = PrefstoreAPI::Instance()->is_show_icon();

    auto* header = new CLabelUI;
    header->SetText(kRecommendText);
    header->SetName(kRecommendText);
    header->SetFont(max.font);
    header->SetTextColor(static_cast<DWORD>(max.textColor));
    header->SetAttribute(L"align", Dui(max.align));
    Place(header, 0, 0, max.fixWidth, max.fixHeight);
    m_pSysLayout->Add(header);
    m_sections.push_back(header);

    auto* feedback = new CButtonUI;
    feedback->SetName(L"btn_feedback");
    feedback->SetText(L"站点反馈");
    feedback->SetFont(18);
    feedback->SetTextColor(static_cast<DWORD>(max.textColor));
    feedback->SetHotTextColor(static_cast<DWORD>(sys.hotbkColor));
    feedback->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnFeedbackClick);
    // The feedback link sits at a fixed 650 px from the left on the header row.
    Place(feedback, 650, 0, 57, 30);
    m_pSysLayout->Add(feedback);

    auto* line = new CLabelUI;
    line->SetBkImage(Dui(max.linebkimage));
    line->SetUserData(L"Line");
    line->SetAttribute(L"align", Dui(max.align));
    // The header line is drawn offsetLine above the bottom of the header height.
    Place(line, 0, max.cy - max.offsetLine, max.lineFixWidth, max.lineFixHeight);
    m_pSysLayout->Add(line);
    m_pHeaderLine = line;

    // k counts rows down the pane, starting below the header. For the first group the label is at
    // row 2, its line ends row 3, and sites fill from row 4, with each five sites opening a new
    // row. With seven sites the rows are 4 and 5, and the next group's label starts at row 6.
    int k = 2;
    for (const tagRECOMMEND_GROUP& group : m_groups) {
        auto* label = new CLabelUI;
        label->SetText(group.name.c_str());
        label->SetName(group.name.c_str());
        label->SetAttribute(L"textpadding", Dui(min.textpadding));
        label->SetTextColor(static_cast<DWORD>(min.textColor));
        label->SetBkImage(Dui(min.linebkimage));
        label->SetAttribute(L"align", Dui(min.align));
        Place(label, 0, min.cy * k, min.fixWidth, min.fixHeight);
        m_pSysLayout->Add(label);
        m_sections.push_back(label);
        ++k;

        auto* groupLine = new CLabelUI;
        groupLine->SetBkColor(0xFF199ED8);
        groupLine->SetUserData(L"Line");
        groupLine->SetAttribute(L"align", Dui(min.align));
        Place(groupLine, 0, min.cy * k - min.offsetLine, max.lineFixWidth, 1);
        m_pSysLayout->Add(groupLine);
        ++k;

        int j = 0;
        for (const tagRECOMMEND_SITE& site : group.sites) {
            if (j == kColumns) {
                j = 0;
                ++k;
            }
            const int x = j * sys.width;
            // Sites sit one fixHeight above the bottom of row k, measured in SysBtn heights, while
            // labels and lines use the SyslabelMin row height.
            const int y = sys.height * k - sys.fixHeight;
            auto* icon = new CIconUI;
            if (showIcons) icon->SetAttribute(L"icon", site.icon.c_str());
            // Icon and button both carry the site's address and share OnRecommendClick.
            icon->SetUserData(site.url.c_str());
            icon->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnRecommendClick);
            Place(icon, x, y, kIconSize, kIconSize);
            m_pSysLayout->Add(icon);

            auto* button = new CButtonUI;
            button->SetUserData(site.url.c_str());
            button->SetText(site.text.c_str());
            button->SetAttribute(L"align", Dui(sys.align));
            button->SetAttribute(L"textpadding", Dui(sys.textpadding));
            button->SetHotTextColor(static_cast<DWORD>(sys.hotbkColor));
            button->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnRecommendClick);
            Place(button, x + kIconGap, y, sys.fixWidth, sys.fixHeight);
            m_pSysLayout->Add(button);
            ++j;
        }
        ++k;
    }

    // Placed after the last row, to the right of the fifth column; its four states come from one
    // 160 by 40 strip, 40 px each.
    auto* top = new CButtonUI;
    top->SetFont(0);
    top->SetName(L"top_show");
    top->SetAttribute(L"align", Dui(more.b.align));
    top->SetAttribute(L"textpadding", Dui(more.b.textpadding));
    top->SetAttribute(L"textcolor", Dui(more.textcolor()));
    top->SetAttribute(L"normalimage", L"file='AppSkin_topShow.png' source='0,0,40,40'");
    top->SetAttribute(L"selectedimage", L"file='AppSkin_topShow.png' source='40,0,80,40'");
    top->SetAttribute(L"hotimage", L"file='AppSkin_topShow.png' source='80,0,120,40'");
    top->SetAttribute(L"disabledimage", L"file='AppSkin_topShow.png' source='120,0,160,40'");
    top->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnTopShowClick);
    Place(top, 4 * more.width() + 50, more.height() * k, 40, 40);
    m_pSysLayout->Add(top);
    SizeToContent(m_pSysLayout);
}

// Floating children take no room of their own: the section is made as tall as what it holds, so
// the pane scrolls over all of it.
void FlashLoginWnd::SizeToContent(CContainerUI* layout) {
    // The height is the lowest child bottom plus 10 px: a child at y 200 that is 40 high gives
    // 250, and an empty layout gets 10.
    int bottom = 0;
    for (int i = 0; i < layout->GetCount(); ++i) {
        CControlUI* item = layout->GetItemAt(i);
        bottom = std::max(bottom, static_cast<int>(item->GetFixedXY().cy + item->GetFixedHeight()));
    }
    layout->SetFixedHeight(bottom + 10);
}
