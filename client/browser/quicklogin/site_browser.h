// Opening a site in Internet Explorer. Addresses come from the account file and from the
// downloaded recommended list, so only an http or https address of visible characters is
// started, and always as one quoted argument: nothing in it can become a switch of the browser
// or name another scheme or program.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace nqx::quicklogin {

// True for "http://" or "https://" (any case) followed by a host, with no space, control
// character, quote or character outside visible ASCII.
bool IsWebAddress(const std::wstring& url);

// Starts "iexplore.exe" with the quoted address (verb "open", SW_SHOW); false for an address
// IsWebAddress refuses, without starting anything. The start itself is not waited for.
bool OpenSiteInBrowser(HWND owner, const std::wstring& url);

// What actually starts the program: tests put their own here to capture the start. An empty
// function puts the shell back.
using BrowserStarter =
    std::function<void(HWND owner, const std::wstring& program, const std::wstring& parameters)>;
void SetBrowserStarter(BrowserStarter starter);

}  // namespace nqx::quicklogin
