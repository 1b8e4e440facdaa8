/*
 * The feedback page and its QR popup. FeedbackRefusal checks a typed address against the 1–128
 * length limit and the sites already reported. Submit runs that check, then posts the report to
 * the callback's SubmitUserFeedback through m_tasks, and the reply goes to OnSubmitted, which
 * turns the commit button back on and reloads the list. RefreshList rebuilds the list control from
 * the site store's feedbackList, newest first. Init and the handlers use the control pointers
 * InitWindow looks up; a pointer stays null when the skin lacks that control.
 */
#include "feedback_windows.h"

#include <memory>

#include "popups/popup_controls.h"
#include "reg_call_back.h"
#include "text/code_page.h"
#include "text/utf8.h"

using namespace DuiLib;

namespace {

// The longest address accepted; Init also gives it to the edit as its character limit.
constexpr size_t kMaxUrl = 128;

// Stored feedback URLs are UTF-8, so they are converted before they are compared with the typed
// address or shown.
std::wstring FromUtf8(const std::string& text) {
    return nqx::text::Utf8ToWide(text);
}

// A width of 0 leaves the cell's width to the layout (used for the URL column); long text ends in
// an ellipsis.
CLabelUI* Column(const std::wstring& text, int width) {
    auto* label = new CLabelUI;  // owned by the list item it is added to (DuiLib's rule)
    label->SetText(text.c_str());
    if (width > 0) label->SetFixedWidth(width);
    label->SetAttribute(L"textpadding", L"10,0,10,0");
    label->SetAttribute(L"endellipsis", L"true");
    return label;
}

}  // namespace

// The length is counted in wchar_t units, so a character outside the BMP counts as two. A
// duplicate is an exact match after conversion, so a different case or a trailing slash is not a
// duplicate.
std::wstring FeedbackRefusal(const std::wstring& url, const std::vector<FeedbackSite>& reported) {
    if (url.empty() || url.size() > kMaxUrl) return L"地址长度为1-128字符！";
    for (const FeedbackSite& site : reported)
        if (FromUtf8(site.url) == url) return L"该站点您已提交，请勿重复提交！";
    return {};
}

// ---- UI_UserFeedback ---------------------------------------------------------------------------

LPCTSTR UI_UserFeedback::GetWindowClassName() const {
    return L"UI_UserFeedback";
}
CDuiString UI_UserFeedback::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString UI_UserFeedback::GetSkinFile() {
    return L"AppSkin_UserFeedup.xml";
}

void UI_UserFeedback::InitWindow() {
    // One delegate serves the edit and all three buttons; OnNotify tells them apart by sender.
    auto handler = MakeDelegate(this, &UI_UserFeedback::OnNotify);
    l_defaultInfo = m_PaintManager.FindControl(L"l_defaultInfo");
    list_user = static_cast<CListUI*>(m_PaintManager.FindControl(L"list_user"));
    l_HintInfo = m_PaintManager.FindControl(L"l_HintInfo");
    edit_url = static_cast<CEditUI*>(popups::WireButton(m_PaintManager, L"edit_url", handler));
    btn_Return = popups::WireButton(m_PaintManager, L"btn_Return", handler);
    btn_commit = popups::WireButton(m_PaintManager, L"btn_commit", handler);
    btn_QR = popups::WireButton(m_PaintManager, L"btn_QR", handler);
}

void UI_UserFeedback::Init() {
    RefreshList();
    if (edit_url) edit_url->SetMaxChar(kMaxUrl);
}

bool UI_UserFeedback::OnNotify(void* notification) {
    const auto* msg = static_cast<const TNotifyUI*>(notification);
    // Every notification is reported as handled, including the ones ignored here.
    if (!msg || !msg->pSender) return true;
    if (msg->sType == DUI_MSGTYPE_TEXTCHANGED && msg->pSender == edit_url) {
        // Typing in the address edit clears any earlier hint.
        popups::SetControlText(l_HintInfo, L"");
    } else if (msg->sType == DUI_MSGTYPE_CLICK) {
        // Without a callback, Return does nothing.
        if (msg->pSender == btn_Return && m_pCallBack) {
            m_pCallBack->ShowQuickLoginPage();
        } else if (msg->pSender == btn_commit) {
            Submit();
        } else if (msg->pSender == btn_QR) {
            // The popup runs modally and is destroyed when ShowModal returns and popup leaves
            // scope.
            auto popup = std::make_unique<UserFeedbackQR>();
            popup->CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
            popup->CenterWindow();
            popup->ShowModal();
        }
    }
    return true;
}

void UI_UserFeedback::Submit() {
    if (!edit_url || !m_pCallBack) return;
    const std::wstring url = edit_url->GetText().GetData();
    const std::wstring refusal = FeedbackRefusal(url, m_sites);
    // The edit is emptied before the hint is set: emptying it clears the hint.
    if (!refusal.empty()) {
        edit_url->SetText(L"");
        popups::SetControlText(l_HintInfo, refusal);
        return;
    }
    // A refused address is reported even while a report is in flight; a valid one is dropped while
    // m_tasks is busy.
    if (m_tasks.Busy()) return;
    // The callback pointer and the address are copied into the task, so the worker does not read
    // the window's members.
    RegCallBack* callBack = m_pCallBack;
    if (btn_commit) btn_commit->SetEnabled(false);
    const bool posted = m_tasks.PostTaskAndReplyWithResult<bool>(
        [callBack, url] { return callBack->SubmitUserFeedback(url, L""); },
        [this](bool accepted) { OnSubmitted(accepted); });
    // When the task cannot be posted, failure is reported at once so that the button is turned
    // back on.
    if (!posted) OnSubmitted(false);
}

void UI_UserFeedback::OnSubmitted(bool accepted) {
    if (btn_commit) btn_commit->SetEnabled(true);
    if (accepted) {
        // Only a successful report empties the edit; after a failure the address stays for another
        // try.
        edit_url->SetText(L"");
        popups::SetControlText(l_HintInfo, L"您的反馈已提交成功");
        RefreshList();
    } else {
        popups::SetControlText(l_HintInfo, L"您的反馈提交失败");
    }
}

void UI_UserFeedback::RefreshList() {
    if (list_user) list_user->RemoveAll();
    m_sites.clear();
    // feedbackList is optional; when it is unset the list stays empty and the default info label
    // is shown.
    if (TheSiteStore().feedbackList) m_sites = TheSiteStore().feedbackList();
    if (l_defaultInfo) l_defaultInfo->SetVisible(m_sites.empty());
    if (m_sites.empty() || !list_user) return;
    int number = 1;
    // The walk is backwards so that the newest report comes first, numbered 1; a 1-pixel border
    // line comes before each row.
    for (auto it = m_sites.rbegin(); it != m_sites.rend(); ++it, ++number) {
        auto* border = new CLabelUI;
        border->SetBkImage(L"AppSkin_Border.png");
        border->SetFixedWidth(500);
        border->SetFixedHeight(1);
        list_user->Add(border);
        auto* row = new CListContainerElementUI;
        row->SetFixedHeight(30);
        row->Add(Column(std::to_wstring(number), 50));
        row->Add(Column(FromUtf8(it->url), 0));
        // Dates are converted from code page 936, while URLs are decoded as UTF-8.
        row->Add(Column(nqx::text::CodePageToWide(it->date, 936), 110));
        list_user->Add(row);
    }
}

// ---- UserFeedbackQR ----------------------------------------------------------------------------

LPCTSTR UserFeedbackQR::GetWindowClassName() const {
    return L"UserFeedbackQR";
}
CDuiString UserFeedbackQR::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString UserFeedbackQR::GetSkinFile() {
    return L"AppSkin_UserbackQR.xml";
}

void UserFeedbackQR::InitWindow() {
    EnableShadowWin(10, true);
    popups::WireButton(m_PaintManager, L"btn_close", MakeDelegate(this, &UserFeedbackQR::OnClose));
}

bool UserFeedbackQR::OnClose(void* notification) {
    // Closes with 1 only on a click notification.
    if (popups::IsClick(notification)) Close(1);
    return true;
}
