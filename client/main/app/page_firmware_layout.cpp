/*
 * Builds and shows the firmware page's controls as children of the main window. Build creates
 * every control without WS_VISIBLE, so all of them start hidden, and then sets built_. Show
 * reveals the frames, the labels, the current version and the notes. The up-to-date note, the
 * progress and the status are never shown here; Show only hides them.
 */
#include "page_firmware_layout.h"

#include "page_layout.h"
#include "page_texts.h"

void FirmwarePageLayout::Build(CWnd* parent) {
    outerFrame.Create(L"", WS_CHILD | SS_GRAYRECT, PageRect(10, 150, 880, 440), parent);
    innerFrame.Create(L"", WS_CHILD | SS_GRAYRECT, PageRect(50, 260, 810, 208), parent);
    // The labels on this page use one point above the settings' body size.
    const int size = g_clientSetting.bodyFontSize + 1;
    currentLabel.Create(L"当前版本号：", WS_CHILD, PageRect(50, 180, 107, 24), parent);
    currentVersion.Create(L"", WS_CHILD, PageRect(158, 180, 221, 24), parent);
    newestText.Create(L"", WS_CHILD, PageRect(50, 223, 300, 24), parent);
    upToDateText.Create(L"已是最新版", WS_CHILD, PageRect(158, 223, 221, 24), parent);
    for (CStaticEx* text : {&currentLabel, &currentVersion, &newestText})
        text->SetTextFont(kPageFace, size, g_clientSetting.bodyColor);
    upToDateText.SetTextFont(kPageFace, size, RGB(0, 0, 0));
    releaseNotes.Create(WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                        PageRect(61, 261, 798, 205), parent, IDC_FIRMWARE_NOTES);
    progress.Create(WS_CHILD | PBS_SMOOTH, PageRect(50, 518, 720, 22), parent, IDC_FIRMWARE_PROGRESS);
    status.Create(L"固件升级中，请勿断开Norqal的连接...", WS_CHILD, PageRect(50, 550, 360, 24), parent,
                  IDC_FIRMWARE_STATUS);
    status.SetTextFont(kPageFace, 11, RGB(102, 102, 102));
    built_ = true;
}

void FirmwarePageLayout::Show(bool show, const tagDEVICEINFO& info) {
    if (!built_) return;
    const int command = show ? SW_SHOW : SW_HIDE;
    // The version text is set before the controls appear. Without the serial-valid flag, the page
    // shows kTextNoTokenInfo in place of the firmware string.
    if (show)
        SetTextRepainted(currentVersion,
                         (info.dwFlags & DEVICEINFO_SERIAL_VALID) ? info.szFirmware : kTextNoTokenInfo);
    for (CWnd* control : std::initializer_list<CWnd*>{&outerFrame, &innerFrame, &currentLabel,
                                                      &currentVersion, &newestText, &releaseNotes})
        control->ShowWindow(command);
    // The controls that the firmware code shows on its own are hidden here as well, so leaving the
    // page leaves none of them on screen.
    if (!show) {
        upToDateText.ShowWindow(SW_HIDE);
        progress.ShowWindow(SW_HIDE);
        status.ShowWindow(SW_HIDE);
    }
}
