// The firmware page of the main window (page 5) and the upgrade button it shares with the home
// page: the token's version, the newest firmware the cloud offers with its date and notes, the
// progress of the download and the transfer, and the upgrade's state text.
#pragma once

#include <string>

#include "afxcmn.h"
#include "button_ex.h"
#include "static_ex.h"
#include "NQLComm.h"

inline constexpr UINT IDC_BTN_UPGRADE = 1035;
inline constexpr UINT IDC_FIRMWARE_NOTES = 1249;
inline constexpr UINT IDC_FIRMWARE_PROGRESS = 1251;
inline constexpr UINT IDC_FIRMWARE_STATUS = 1178;

// "版本日期：" + date + a line break + notes, every line break in the notes made "\r\n".
std::wstring FirmwareDetailsText(const wchar_t* date, const wchar_t* notes);

// Why the power-on password is asked after a successful upgrade: the token has restarted. With the
// version it now runs when it could be read.
std::wstring RestartedTokenReason(const wchar_t* version);

class FirmwarePage {
public:
    // Children of the main window at the page origin (originX, originY).
    void Build(CWnd* parent, int originX, int originY);
    // page 5 shows the page, page 1 only the upgrade button when a newer firmware is offered;
    // any other page hides all.
    void ShowFor(int page);

    // The list's reply: the first record (null when the list failed) against the token's version.
    // The button shows only on page 1 or 5 and only for a newer version.
    void ShowList(const tagFIRMWARELIST* first, const wchar_t* tokenFirmware, int page);
    // Empties the offer (no list known).
    void ForgetOffer();

    void SetTokenVersion(const wchar_t* text);
    // The state text, only while it is visible; true when it was set.
    bool SetStatus(const wchar_t* text);
    // Empties the state text, shown or not (the page may be hidden while the token restarts).
    void ClearStatus() { m_status.SetWindowText(L""); }
    void SetProgress(uint32_t total, uint32_t done);
    // "升级中" and disabled while an upgrade runs; "升级" and enabled after.
    void SetUpgrading(bool running);

    const std::wstring& url() const { return url_; }
    bool newer() const { return newer_; }

    // m_offered: the version the cloud offers, beside "新版本信息：" while it is newer.
    CStaticEx m_label, m_version, m_heading, m_upToDate, m_offered, m_status;
    CEdit m_notes;
    CFont m_notesFont;  // the body face: an edit left alone draws in the system's bitmap font
    CProgressCtrl m_progress;
    CButtonEx m_upgrade;

private:
    void PlaceButton(int page);

    std::wstring url_;
    bool newer_ = false;
    int originX_ = 0, originY_ = 0;
};
