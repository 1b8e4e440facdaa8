// Page 5's controls: the firmware versions, the release notes, and the upgrade's progress and
// status. Children of the main window, created hidden; the page shows the token's version, and
// the firmware code fills the newest version, the notes and the progress. The upgrade button is
// the overview's, moved here while a newer firmware exists.
#pragma once

#include "NQLComm.h"
#include "afxcmn.h"
#include "static_ex.h"

enum FirmwarePageId : UINT {
    IDC_FIRMWARE_NOTES = 1249,
    IDC_FIRMWARE_PROGRESS = 1251,
    IDC_FIRMWARE_STATUS = 1178,
};

class FirmwarePageLayout {
public:
    void Build(CWnd* parent);
    // Shows the frames, the current version (or that the token could not be read) and the notes;
    // the up-to-date note, the newest version, the progress and the status wait for the firmware
    // code.
    void Show(bool show, const tagDEVICEINFO& info);

    CStaticEx outerFrame, innerFrame;
    CStaticEx currentLabel, currentVersion, newestText, upToDateText;
    CEdit releaseNotes;
    CProgressCtrl progress;
    CStaticEx status;

private:
    bool built_ = false;
};
