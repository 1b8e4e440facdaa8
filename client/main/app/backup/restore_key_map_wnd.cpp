#include "restore_key_map_wnd.h"

#include <cwchar>
#include <memory>
#include <string>

#include "client_globals.h"
#include "device_context.h"
#include "popups/popup_controls.h"
#include "popups/wait_msgbox.h"
#include "product_popups.h"
#include "secret_wipe.h"

using namespace DuiLib;

namespace {

// Swallows every key message of the thread while the window exists.
LRESULT CALLBACK SwallowKeys(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam <= 256) return 1;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

const TNotifyUI* Note(void* notification) {
    return static_cast<const TNotifyUI*>(notification);
}

// A group of the backup key on its way to the token: wiped when the closure that carries it goes,
// whether it ran or was dropped.
struct KeyGroupBytes {
    std::vector<uint8_t> bytes;
    ~KeyGroupBytes() {
        if (!bytes.empty()) ::SecureZeroMemory(bytes.data(), bytes.size());
    }
};

}  // namespace

std::array<uint8_t, 7> BackupKeyGroupBytes(int group, const wchar_t (&symbols)[4]) {
    std::array<uint8_t, 7> bytes{0x1B, 0x4C, static_cast<uint8_t>(group)};
    for (int i = 0; i < 4; ++i) bytes[3 + i] = static_cast<uint8_t>(symbols[i] & 0xFF);
    return bytes;
}

UIKeyMapWnd::UIKeyMapWnd(DeviceContext& device)
    : SkinnedWindow(L"PopupMsg_UIKeyMapWnd", L"AppSkin_KeyMapWnd.xml"),
      m_device(device),
      m_tasks(device.Runner()),
      m_hook(::SetWindowsHookExW(WH_KEYBOARD, &SwallowKeys, nullptr, ::GetCurrentThreadId())) {}

UIKeyMapWnd::~UIKeyMapWnd() {
    if (m_hook) ::UnhookWindowsHookEx(m_hook);
}

void UIKeyMapWnd::InitWindow() {
    EnableShadowWin(5, true);
    m_optClose = popups::WireButton(m_PaintManager, L"opt_close", MakeDelegate(this, &UIKeyMapWnd::OnKey));
    m_optBackspace =
        popups::WireButton(m_PaintManager, L"opt_backspace", MakeDelegate(this, &UIKeyMapWnd::OnKey));
    for (int i = 0; i < kKeys; ++i)
        popups::WireButton(m_PaintManager, std::to_wstring(i).c_str(),
                           MakeDelegate(this, &UIKeyMapWnd::OnKey));
    for (int i = 0; i < kGroups; ++i) {
        const std::wstring name = L"edit_" + std::to_wstring(i);
        CControlUI* edit =
            popups::WireButton(m_PaintManager, name.c_str(), MakeDelegate(this, &UIKeyMapWnd::OnEditFocus));
        m_edits[i] = edit ? static_cast<CEditUI*>(edit->GetInterface(L"Edit")) : nullptr;
        if (m_edits[i]) m_edits[i]->SetMaxChar(kGroupSymbols);
    }
    if (m_hwndOwner && m_device.HasToken()) {
        DeviceContext* device = &m_device;
        m_tasks.PostTaskAndReply(
            [device] {
                dev_backupKey(device->Handle(), 2, 0);
                const uint8_t start = 0x11;
                dev_sendInput(device->Handle(), &start, 1);
            },
            {});
        ::SetTimer(m_hWnd, kPollTimer, 200, nullptr);
    }
}

void UIKeyMapWnd::SendToToken(std::vector<uint8_t> bytes) {
    DeviceContext* device = &m_device;
    auto group = std::make_shared<KeyGroupBytes>();
    group->bytes.swap(bytes);
    // Straight onto the sequence, not through the window's tasks, which the window's end drops: a
    // group typed reaches the token even when it was the last.
    m_device.Runner().Post([device, group] {
        dev_sendInput(device->Handle(), group->bytes.data(), static_cast<uint32_t>(group->bytes.size()));
    });
}

void UIKeyMapWnd::PollToken() {
    // One question at a time; the answer comes back to this window unless it has finished.
    if (m_bFinished || m_tasks.Busy()) return;
    DeviceContext* device = &m_device;
    m_tasks.PostTaskAndReplyWithResult<TOKEN_STATUS>(
        [device] { return dev_getResponse(device->Handle(), nullptr, 0, 0, 0); },
        [this](TOKEN_STATUS status) { OnTokenAnswer(status); });
}

void UIKeyMapWnd::OnTokenAnswer(TOKEN_STATUS status) {
    if (m_bFinished) return;
    if (status == TOKEN_STATUS_KEY_TIMEOUT) {
        ::KillTimer(m_hWnd, kPollTimer);
        PopupUIMsgbox(m_hWnd, 1, L"提示", L"按键超时。");
        Finish(WM_BACKUPKEY_CANCELLED);
    } else if (status == TOKEN_STATUS_KEY_CANCELLED || status == TOKEN_STATUS_IO_FAILED ||
               status == TOKEN_STATUS_BAD_HANDLE || status == TOKEN_STATUS_NO_WAIT) {
        // Cancelled on the token, or the token is gone or no longer waits: polling would never end.
        Finish(WM_BACKUPKEY_CANCELLED);
    }
}

LRESULT UIKeyMapWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_TIMER && wParam == kPollTimer) {
        PollToken();
        return 0;
    }
    // The hook swallows every key, Escape, Enter and Alt+F4 among them; the system close, which
    // comes without a key (the window's menu, the taskbar), does nothing either: while the token
    // waits for the key, the close button is the way out, which says so to the owner.
    if (uMsg == WM_SYSCOMMAND && popups::IsLeavingKey(uMsg, wParam)) return 0;
    return BasicWindow::HandleMessage(uMsg, wParam, lParam);
}

void UIKeyMapWnd::Finish(UINT message) {
    if (m_bFinished) return;
    m_bFinished = true;
    ::KillTimer(m_hWnd, kPollTimer);
    m_tasks.DropPending();  // a poll's answer on its way is no longer wanted
    if (m_hwndOwner) ::SendMessageW(m_hwndOwner, message, reinterpret_cast<WPARAM>(m_hWnd), 0);
    Close(message == WM_BACKUPKEY_ENTERED ? 1 : 0);
}

bool UIKeyMapWnd::OnEditFocus(void* notification) {
    const TNotifyUI* msg = Note(notification);
    if (!msg || msg->sType != DUI_MSGTYPE_SETFOCUS) return true;
    for (int i = 0; i < kGroups; ++i)
        if (m_edits[i] && m_edits[i] == msg->pSender->GetInterface(L"Edit")) m_nFocusEdit = i;
    return true;
}

bool UIKeyMapWnd::OnKey(void* notification) {
    if (!popups::IsClick(notification) || m_bFinished) return true;
    CControlUI* sender = Note(notification)->pSender;
    if (sender == m_optClose) {
        if (m_hwndOwner && m_device.HasToken()) {
            DeviceContext* device = &m_device;
            // Outlives the window's end, as the groups sent do.
            m_device.Runner().Post([device] { dev_exitExclusiveMode(device->Handle()); });
        }
        Finish(WM_BACKUPKEY_CANCELLED);
    } else if (sender == m_optBackspace) {
        Backspace();
    } else {
        const std::wstring name = static_cast<const wchar_t*>(sender->GetName());
        const int key = _wtoi(name.c_str());
        if (key >= 0 && key < kKeys) AddSymbol(static_cast<wchar_t>(kFirstSymbol + key));
    }
    return true;
}

bool UIKeyMapWnd::AllGroupsFull() const {
    for (const CEditUI* edit : m_edits)
        if (!edit || std::wcslen(edit->GetText()) != kGroupSymbols) return false;
    return true;
}

void UIKeyMapWnd::AddSymbol(wchar_t symbol) {
    int target = m_nFocusEdit;
    if (target < 0) {
        target = kGroups - 1;
        for (int i = 0; i < kGroups; ++i) {
            if (m_edits[i] && std::wcslen(m_edits[i]->GetText()) < kGroupSymbols) {
                target = i;
                break;
            }
        }
    }
    CEditUI* edit = m_edits[target];
    if (!edit) return;
    std::wstring text = static_cast<const wchar_t*>(edit->GetText());
    if (text.size() >= kGroupSymbols) return secret::Wipe(text);
    text.push_back(symbol);
    edit->SetText(text.c_str());
    if (text.size() != kGroupSymbols) return secret::Wipe(text);
    if (m_nFocusEdit >= 0) m_nFocusEdit = -1;
    if (m_hwndOwner && m_device.HasToken()) {
        wchar_t group[4];
        std::wmemcpy(group, text.data(), 4);
        auto bytes = BackupKeyGroupBytes(target + 1, group);
        SendToToken({bytes.begin(), bytes.end()});
        ::SecureZeroMemory(group, sizeof group);
        ::SecureZeroMemory(bytes.data(), bytes.size());
    }
    secret::Wipe(text);
    // All eight groups, in whatever order they were filled.
    if (AllGroupsFull()) Finish(WM_BACKUPKEY_ENTERED);
}

void UIKeyMapWnd::Backspace() {
    if (m_nFocusEdit >= 0) {
        if (m_edits[m_nFocusEdit]) m_edits[m_nFocusEdit]->SetText(L"");
        return;
    }
    for (int i = kGroups - 1; i >= 0; --i) {
        if (!m_edits[i]) continue;
        std::wstring text = static_cast<const wchar_t*>(m_edits[i]->GetText());
        if (text.empty()) continue;
        text.pop_back();
        m_edits[i]->SetText(text.c_str());
        secret::Wipe(text);
        return;
    }
}
