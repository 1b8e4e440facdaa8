/*
 * Forwards the PanelLink calls to the shared CBrowserLink. The tab and foreground queries go to
 * its static functions and the rest to the instance. Token questions are answered from the token
 * source given at construction.
 */
#include "browser_panel_link.h"

#include <cstdint>
#include <utility>

#include "site_text.h"

namespace {

// NQLComm's handle value for "no token".
void* const kNoDevice = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

}  // namespace

BrowserPanelLink::BrowserPanelLink(CBrowserLink& link, CSiteStore& store, CBrowserLink::TokenSource token)
    : link_(link), store_(store), token_(std::move(token)) {
    // Giving the source to the link in the constructor keeps both on one token from the start.
    link_.SetTokenSource(token_);
}

CBrowserLink::TokenView BrowserPanelLink::Token() const {
    // Without a source there is no token: the no-token handle and an empty serial.
    if (!token_) return {kNoDevice, {}};
    return token_();
}

void BrowserPanelLink::OpenSharedObjects() {
    link_.OpenSharedObjects();
}

bool BrowserPanelLink::FindIETab() {
    return CBrowserLink::FindIETab();
}

std::wstring BrowserPanelLink::GetIEUrl() {
    return CBrowserLink::GetIEUrl();
}

bool BrowserPanelLink::IsOwnWindowForeground() {
    return CBrowserLink::IsOwnWindowForeground();
}

void BrowserPanelLink::GetPageState(int32_t& state, const std::string& url) {
    link_.GetPageState(state, url);
}

bool BrowserPanelLink::GetAccountNames(std::vector<std::string>& names) {
    return link_.GetAccountNames(names);
}

std::wstring BrowserPanelLink::GetSiteText() {
    return link_.GetSiteText();
}

std::wstring BrowserPanelLink::GetSiteUrl() {
    return link_.GetSiteUrl();
}

bool BrowserPanelLink::SendFillCommand(const std::wstring& account) {
    return link_.SendFillCommand(account);
}

bool BrowserPanelLink::SaveAccount(const std::wstring& account, const std::wstring& password) {
    return link_.SaveAccount(account, password);
}

void BrowserPanelLink::WithdrawFill() {
    link_.WithdrawFill();
}

void* BrowserPanelLink::Device() {
    return Token().device;
}

std::string BrowserPanelLink::AccountFile() {
    const CBrowserLink::TokenView token = Token();
    // No file name unless there is a real handle and a serial; callers take the empty string as no
    // account file. For example, serial ABC gives ABC.xml.
    if (token.device == kNoDevice || token.device == nullptr || token.serial.empty()) return {};
    return WStringToString(token.serial) + ".xml";
}

CSiteStore& BrowserPanelLink::Store() {
    return store_;
}
