/*
 * Builds and shows the overview's extra controls: the binding row, the clock, the frame lines, the
 * two usage bars, and the rename and password buttons. Show picks the controls for the token's
 * generation. Fill loads the bars and starts or empties the clock from the token information.
 * ShowBinding fills the binding value. Show and ShowBinding share bindingKnown_, bound_ and
 * firstGenShown_, so the bind button appears only when both agree, in whichever order they run.
 */
#include "page_overview.h"

#include "client_globals.h"
#include "page_layout.h"

namespace {

// Sets all four entries of the button's fill, text and border tables; Build calls it before the
// button is created.
void Orange(CButtonEx& button) {
    const COLORREF orange = RGB(253, 152, 39), white = RGB(255, 255, 255), grey = RGB(153, 153, 153);
    const COLORREF fill[4] = {white, orange, RGB(254, 182, 141), orange};
    const COLORREF text[4] = {orange, white, white, grey};
    const COLORREF border[4] = {orange, white, white, grey};
    for (int i = 0; i < 4; ++i) {
        button.m_crFill[i] = fill[i];
        button.m_crText[i] = text[i];
        button.m_crBorder[i] = border[i];
    }
}

void Show(CWnd& control, bool show) {
    // Skips a control that has no window yet, so a ShowBinding call before Build does not touch a
    // missing window.
    if (control.m_hWnd) control.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

}  // namespace

void OverviewExtras::Build(CWnd* parent) {
    bindingLabel.Create(L"绑定状态：", WS_CHILD, PageRect(175, 313, 80, 22), parent);
    bindingValue.Create(L"", WS_CHILD, PageRect(262, 313, 80, 22), parent);
    clockLabel.Create(L"设备时间：", WS_CHILD, PageRect(175, 449, 80, 22), parent);
    clockValue.Create(L"", WS_CHILD, PageRect(262, 449, 160, 22), parent);
    for (CStaticEx* text : {&bindingLabel, &bindingValue, &clockLabel, static_cast<CStaticEx*>(&clockValue)})
        SetBodyFont(*text);

    struct Button {
        CButtonEx* button;
        const wchar_t* text;
        CRect rect;
        UINT id;
    } buttons[] = {
        {&bindButton, L"去绑定", PageRect(450, 313, 80, 22), IDC_BTN_BIND},
        {&renameButton, L"修改名称", PageRect(450, 245, 80, 22), IDC_BTN_RENAME},
        // Beside the rename on the row below it, so that both stay within reach.
        {&pinButton, L"修改密码", PageRect(450, 279, 80, 22), IDC_BTN_CHANGE_PIN},
    };
    Orange(bindButton);
    for (const Button& b : buttons) {
        b.button->Create(b.text, WS_CHILD | BS_OWNERDRAW, b.rect, parent, b.id);
        b.button->SetText(b.text);
    }

    lines[0].Create(L"", WS_CHILD | SS_BLACKRECT, PageRect(540, 233, 1, 275), parent);
    lines[1].Create(L"", WS_CHILD | SS_GRAYRECT, PageRect(578, 233, 1, 250), parent);
    lines[2].Create(L"", WS_CHILD | SS_GRAYRECT, PageRect(578, 483, 298, 1), parent);
    itemBar.Create(PageRect(657, 259, 30, 224), parent, IDC_BAR_ITEMS);
    noteBar.Create(PageRect(765, 259, 30, 224), parent, IDC_BAR_NOTES);
    built_ = true;
}

void OverviewExtras::Show(bool show, bool newGen, bool pinSet) {
    if (!built_) return;
    // Remembered for ShowBinding, which runs on its own and must know whether the first
    // generation's row is on screen.
    firstGenShown_ = show && !newGen;
    for (CWnd* control : {static_cast<CWnd*>(&clockLabel), static_cast<CWnd*>(&clockValue),
                          static_cast<CWnd*>(&itemBar), static_cast<CWnd*>(&noteBar)})
        ::Show(*control, show);
    for (CStaticEx& line : lines) ::Show(line, show);
    // The first generation's binding row; the second shows its bound account instead.
    ::Show(bindingLabel, show && !newGen);
    ::Show(bindingValue, show && !newGen);
    ::Show(bindButton, show && !newGen && bindingKnown_ && !bound_);
    // The second generation's rename, and the change of its power-on password once it has one.
    ::Show(renameButton, show && newGen);
    ::Show(pinButton, show && newGen && pinSet);
    if (!show) clockValue.Stop();
}

void OverviewExtras::Fill(const OverviewTexts& texts, const tagDEVICEINFO& info) {
    // The range runs from 0 to capacity with the position at the count, so 12 of 200 fills 6% of
    // the bar.
    itemBar.SetRange32(0, texts.items.capacity);
    itemBar.SetPos(texts.items.count);
    noteBar.SetRange32(0, texts.notes.capacity);
    noteBar.SetPos(texts.notes.count);
    const bool valid = (info.dwFlags & DEVICEINFO_INFO_VALID) != 0;
    itemBar.EnableWindow(valid);
    noteBar.EnableWindow(valid);
    // The clock is stopped first, so a valid clock restarts from the new device time and an
    // invalid one stays empty.
    clockValue.Stop();
    if (valid) {
        clockValue.Start(info.nDeviceTime);
    } else {
        SetTextRepainted(clockValue, L"");
    }
}

void OverviewExtras::ShowBinding(bool bound) {
    // Once known, the binding is kept for later Show calls.
    bindingKnown_ = true;
    bound_ = bound;
    SetTextRepainted(bindingValue, bound ? L"已绑定" : L"未绑定");
    ::Show(bindButton, !bound && firstGenShown_);
}
