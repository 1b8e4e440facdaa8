// Internet Explorer's window tree as the link reads it from outside the browser's process.
#include <windows.h>

#include <string>

#include "browser_link.h"

namespace {

// Room, in wide characters, for class names, titles and address text; longer text is cut to fit by
// the calls below.
constexpr int kTextRoom = 260;
// A browser that does not answer within this time counts as showing no address.
constexpr UINT kAddressTimeoutMs = 200;

std::wstring ClassOf(HWND window) {
    // The buffer is zero-filled, so a failed call gives an empty name.
    wchar_t name[kTextRoom] = {};
    ::GetClassNameW(window, name, kTextRoom);
    return name;
}

std::wstring TitleOf(HWND window) {
    wchar_t title[kTextRoom] = {};
    // A null window, as GetForegroundWindow can return, gives an empty title.
    if (window) ::GetWindowTextW(window, title, kTextRoom);
    return title;
}

// Every child of `parent` whose class is exactly `className`, in window order.
template <class Visit>
bool ForEachChildOfClass(HWND parent, const wchar_t* className, Visit visit) {
    // Only direct children are walked, and class names must match exactly, case included. The walk
    // stops at the first child whose visit returns true.
    for (HWND child = ::FindWindowExW(parent, nullptr, nullptr, nullptr); child;
         child = ::FindWindowExW(parent, child, nullptr, nullptr)) {
        if (ClassOf(child) == className && visit(child)) return true;
    }
    return false;
}

}  // namespace

bool CBrowserLink::FindIETab() {
    // Only the first IEFrame that FindWindow returns is searched, and tabs are matched by title
    // alone.
    const HWND frame = ::FindWindowW(L"IEFrame", nullptr);
    if (!frame) return false;
    const std::wstring foreground = TitleOf(::GetForegroundWindow());
    return ForEachChildOfClass(frame, L"Frame Tab", [&](HWND frameTab) {
        return ForEachChildOfClass(frameTab, L"TabWindowClass",
                                   [&](HWND tab) { return TitleOf(tab) == foreground; });
    });
}

std::wstring CBrowserLink::GetIEUrl() {
    const HWND frame = ::FindWindowW(L"IEFrame", nullptr);
    if (!frame) return {};
    std::wstring url;
    // The address box is reached along WorkerW, ReBarWindow32, Address Band Root and Edit. The
    // walk ends at the first edit box that yields non-empty text; an empty or unanswered one lets
    // the search go on.
    ForEachChildOfClass(frame, L"WorkerW", [&](HWND worker) {
        return ForEachChildOfClass(worker, L"ReBarWindow32", [&](HWND rebar) {
            return ForEachChildOfClass(rebar, L"Address Band Root", [&](HWND band) {
                return ForEachChildOfClass(band, L"Edit", [&](HWND edit) {
                    ::Sleep(50);
                    wchar_t text[kTextRoom] = {};
                    DWORD_PTR copied = 0;
                    // SMTO_ABORTIFHUNG returns at once for a hung window; otherwise the call waits
                    // at most kAddressTimeoutMs. On failure the lambda returns false and the
                    // search continues.
                    if (!::SendMessageTimeoutW(edit, WM_GETTEXT, kTextRoom, reinterpret_cast<LPARAM>(text),
                                               SMTO_ABORTIFHUNG | SMTO_BLOCK, kAddressTimeoutMs, &copied)) {
                        return false;
                    }
                    url = text;
                    return !url.empty();
                });
            });
        });
    });
    return url;
}

bool CBrowserLink::IsOwnWindowForeground() {
    const std::wstring title = TitleOf(::GetForegroundWindow());
    const size_t underscore = title.find(L'_');
    if (underscore == std::wstring::npos || underscore == 0) return false;
    // True only when the text before the first underscore is exactly "AppSkin": "AppSkin_Login"
    // passes, while "AppSkinX_Login" and "_AppSkin" fail.
    return title.compare(0, underscore, L"AppSkin") == 0;
}
