// The device overview's controls beyond the name and value rows the main window builds: the
// binding row and its "去绑定" button, the token clock, the frame lines and the two count bars,
// and the second generation's rename and power-on password buttons. All are children of the main
// window, created hidden; their commands go to it (1430, 1475, 1476) and the bars' clicks arrive
// there as kUsageBarClickMessage.
#pragma once

#include "button_ex.h"
#include "page_texts.h"
#include "page_token_clock.h"
#include "page_usage_bar.h"
#include "static_ex.h"

enum OverviewId : UINT {
    IDC_BTN_BIND = 1430,
    IDC_BTN_RENAME = 1475,
    IDC_BTN_CHANGE_PIN = 1476,
    IDC_BAR_ITEMS = 1022,
    IDC_BAR_NOTES = 1023,
};

class OverviewExtras {
public:
    void Build(CWnd* parent);
    // The controls of one generation's overview; hiding also stops the clock. The password
    // change is offered only for a second-generation token whose power-on password is set.
    void Show(bool show, bool newGen, bool pinSet = false);
    // Counters' bars and the clock from the token information; the clock runs only while the
    // information is valid.
    void Fill(const OverviewTexts& texts, const tagDEVICEINFO& info);
    // First generation: "已绑定" without the bind button, or "未绑定" with it.
    void ShowBinding(bool bound);

    CStaticEx bindingLabel, bindingValue;
    CButtonEx bindButton, renameButton, pinButton;
    CStaticEx clockLabel;
    TokenClockLabel clockValue;
    CStaticEx lines[3];
    UsageBar itemBar, noteBar;

private:
    bool built_ = false;
    bool bindingKnown_ = false;
    bool bound_ = false;
    bool firstGenShown_ = false;
};
