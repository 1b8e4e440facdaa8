/*
 * Accepts only plain http or https web addresses, then hands each one, quoted, to the browser
 * program through either the shell or a test's starter.
 */
#include "site_browser.h"

#include <mutex>
#include <utility>

#include "program_start.h"

namespace nqx::quicklogin {

namespace {

std::mutex g_starterLock;
BrowserStarter& Starter() {
    static BrowserStarter starter;
    return starter;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        wchar_t c = text[i];
        // Only ASCII A to Z are folded, so the prefix must be given in lower case.
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(const std::wstring& url) {
    size_t rest = 0;
    if (StartsWithNoCase(url, L"http://")) {
        rest = 7;
    } else if (StartsWithNoCase(url, L"https://")) {
        rest = 8;
    } else {
        return false;
    }
    // A scheme with nothing after it is no address, and anything over 2048 characters is refused.
    if (url.size() <= rest || url.size() > 2048) return false;
    // The host must start right after the scheme: "http:///x" or "http://@x" names none.
    const wchar_t first = url[rest];
    if (first == L'/' || first == L'@' || first == L'?' || first == L'#' || first == L'\\') return false;
    for (wchar_t c : url) {
        if (c <= 0x20 || c >= 0x7F || c == L'"' || c == L'\\') return false;
    }
    return true;
}

bool OpenSiteInBrowser(HWND owner, const std::wstring& url) {
    if (!IsWebAddress(url)) return false;
    const std::wstring parameters = L"\"" + url + L"\"";
    BrowserStarter starter;
    {
        std::lock_guard<std::mutex> hold(g_starterLock);
        // The starter is copied under the lock and called outside it.
        starter = Starter();
    }
    if (starter) {
        starter(owner, L"iexplore.exe", parameters);
    } else {
        nqx::shell::StartSystemProgram(owner, {L"iexplore.exe", parameters, SW_SHOW});
    }
    return true;
}

void SetBrowserStarter(BrowserStarter starter) {
    std::lock_guard<std::mutex> hold(g_starterLock);
    Starter() = std::move(starter);
}

}  // namespace nqx::quicklogin
