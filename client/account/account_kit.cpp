/*
 * Implements what the account windows share: null-tolerant control helpers, showing a step's
 * answer on its tip label or in a generic box, worker calls whose int answer comes back on the
 * window's thread, the digits-only check-code filter, account masking, the resend countdown and
 * picture-code fetching. RunWorker is the base the others build on: RunStep adds a button that is
 * off while the call runs, RunPasswordStep moves the secrets into a shared holder before calling
 * RunStep, and FetchPicture returns its path through a shared string because the int answer
 * carries nothing else. The countdown instead loops on the Countdowns tasks and posts each
 * second's text back, checking the shared stop flag both when it posts and when the post runs.
 */
#include "account_kit.h"

#include <cwchar>

#include "popups/popup_controls.h"
#include "popups/ui_msgbox.h"
#include "reg_call_back.h"

namespace account {

using namespace DuiLib;

namespace {

// A password and its repetition on their way to a call; wiped when the last holder lets them go.
struct SecretPair {
    std::wstring first, second;
    // The pair is overwritten when the last shared_ptr to it is released, which comes only after
    // both the worker lambda and its copy of the pointer are gone.
    ~SecretPair() {
        Wipe(first);
        Wipe(second);
    }
};

}  // namespace

CControlUI* Find(CPaintManagerUI& pm, const wchar_t* name) {
    return pm.FindControl(name);
}

CControlUI* Hook(CPaintManagerUI& pm, const wchar_t* name, const CDelegateBase& handler) {
    return popups::WireButton(pm, name, handler);
}

CEditUI* AsEdit(CControlUI* control) {
    return control ? static_cast<CEditUI*>(control->GetInterface(L"Edit")) : nullptr;
}

void SetText(CControlUI* control, const std::wstring& text) {
    if (control) control->SetText(text.c_str());
}

std::wstring TextOf(CControlUI* control) {
    return control ? std::wstring(control->GetText().GetData()) : std::wstring();
}

void SetEnabled(CControlUI* control, bool enabled) {
    if (control) control->SetEnabled(enabled);
}

void SetVisible(CControlUI* control, bool visible) {
    if (control) control->SetVisible(visible);
}

bool IsVisible(CControlUI* control) {
    return control && control->IsVisible();
}

void SetTip(CControlUI* label, const std::wstring& text, bool success) {
    if (!label) return;
    if (auto* l = static_cast<CLabelUI*>(label->GetInterface(L"Label"))) {
        // The skin's colour is kept in the tag the first time (an ARGB colour is never 0).
        if (label->GetTag() == 0) label->SetTag(l->GetTextColor());
        // Tag 0 means no colour has been stored yet; a success tip followed by a failure goes back
        // to the stored skin colour instead of staying in the success colour.
        l->SetTextColor(success ? kSuccessTipColor : static_cast<DWORD>(label->GetTag()));
    }
    label->SetText(text.c_str());
}

bool ShowAnswerText(CPaintManagerUI& pm, TextLookup lookup, int result) {
    const wchar_t* label = nullptr;
    // The lookup sets label only when it finds a row, so a null text leaves label null and it is
    // never used.
    const wchar_t* text = lookup(result, &label);
    if (text) SetTip(Find(pm, label), text, result == kCodeSent);
    return text != nullptr;
}

std::wstring UnlistedAnswerText(int result) {
    wchar_t text[64] = {};
    // The cast makes a negative code print as its unsigned bit pattern, e.g. -1 prints as
    // 0xFFFFFFFF.
    std::swprintf(text, 64, L"出错啦，请再尝试一次。\r\n错误代码：0x%08X。", static_cast<unsigned>(result));
    return text;
}

void ShowUnlistedAnswer(HWND owner, int result) {
    ShowUIMsgbox(owner, L"提示", UnlistedAnswerText(result));
}

void ShowAnswer(HWND owner, CPaintManagerUI& pm, TextLookup lookup, int result) {
    if (!ShowAnswerText(pm, lookup, result)) ShowUnlistedAnswer(owner, result);
}

bool IsTextChanged(void* notification) {
    return static_cast<TNotifyUI*>(notification)->sType == DUI_MSGTYPE_TEXTCHANGED;
}

void RunWorker(WindowTasks& tasks, AnsweredCall call, std::function<void(int)> reply) {
    tasks.PostTaskAndReplyWithResult<int>(
        [call = std::move(call)] {
            int answer = 0;
            call(&answer);
            return answer;
        },
        std::move(reply));
}

void RunStep(WindowTasks& tasks, CControlUI* button, AnsweredCall call, std::function<void(int)> reply) {
    SetEnabled(button, false);
    // The button pointer is captured raw. It is enabled before reply runs, so a reply that turns
    // it off again for a further step keeps it off.
    RunWorker(tasks, std::move(call), [button, reply = std::move(reply)](int answer) {
        SetEnabled(button, true);
        reply(answer);
    });
}

void RunPasswordStep(WindowTasks& tasks, CControlUI* button, RegCallBack* callBack, PasswordCall call,
                     std::wstring& password, std::wstring& repeat, std::function<void(int)> reply) {
    // The caller's strings are copied into one shared holder and then wiped at once, so from here
    // on only the holder keeps the secret, and the lambda captures just the pointer to it.
    auto secrets = std::make_shared<SecretPair>(SecretPair{password, repeat});
    Wipe(password);
    Wipe(repeat);
    RunStep(
        tasks, button,
        [callBack, call, secrets](int* result) {
            (callBack->*call)(secrets->first, secrets->second, result);
        },
        std::move(reply));
}

std::wstring DigitsOnly(const std::wstring& text) {
    std::wstring digits;
    for (wchar_t c : text)
        if (c >= L'0' && c <= L'9') digits += c;
    return digits;
}

bool FilterCheckCode(CEditUI* edit) {
    if (!edit) return false;
    const std::wstring text = edit->GetText().GetData();
    const std::wstring digits = DigitsOnly(text);
    // Text that is already all digits is left untouched. Otherwise, e.g. "12a3", it becomes "123"
    // with the caret placed after the 3.
    if (digits == text) return false;
    edit->SetText(digits.c_str());
    edit->SetSel(long(digits.size()), long(digits.size()));
    return true;
}

std::wstring MaskAccount(const std::wstring& account) {
    // An 11-character account such as "13812345678" becomes "138****678". An account of 3 to 5
    // characters repeats characters across the mask, e.g. "abcd" gives "abc****bcd".
    if (account.size() < 3) return account;
    return account.substr(0, 3) + L"****" + account.substr(account.size() - 3);
}

std::wstring SecondsText(int seconds) {
    return std::to_wstring(seconds) + L"秒";
}

void RunCountdown(Countdowns& countdowns, std::shared_ptr<std::atomic<bool>> stop, DWORD stepMs,
                  std::function<void(int)> showSeconds, std::function<void()> done) {
    countdowns.tasks_.PostTask([=](const WindowTasks::Poster& poster) {
        const ULONGLONG start = ::GetTickCount64();
        for (;;) {
            // The flag is checked on every step, so setting it ends the loop within one stepMs and
            // skips done.
            if (stop->load()) return;
            // Seconds left come from the elapsed tick count rather than from counting loop steps,
            // so sleep drift does not add up; e.g. 2500 ms elapsed gives 180 - 2 = 178.
            const int left = kResendSeconds - int((::GetTickCount64() - start) / 1000);
            if (left <= 0) break;
            // The posted closure checks stop again because it runs later on the window's thread,
            // and stop may be set by then.
            poster.Post([stop, showSeconds, left] {
                if (!stop->load()) showSeconds(left);
            });
            ::Sleep(stepMs);
        }
        // Reached only when the time ran out; a stop returns above without posting done.
        poster.Post([stop, done] {
            if (!stop->load()) done();
        });
    });
}

void StartResendCountdown(Countdowns& countdowns, CControlUI* send, std::shared_ptr<std::atomic<bool>> stop,
                          DWORD stepMs) {
    // The full count is set here at once because the first tick only shows once the posted worker
    // has started.
    SetText(send, SecondsText(kResendSeconds));
    RunCountdown(
        countdowns, std::move(stop), stepMs, [send](int left) { SetText(send, SecondsText(left)); },
        [send] {
            SetEnabled(send, true);
            SetText(send, L"重发校验码");
        });
}

void FetchPicture(WindowTasks& tasks, std::function<void(std::wstring* path)> fetch, CControlUI* picture,
                  bool offWhileFetching) {
    if (offWhileFetching) SetEnabled(picture, false);
    // The worker fills this string and the reply reads it. An empty path means the fetch gave
    // nothing, and the current picture is kept.
    auto path = std::make_shared<std::wstring>();
    RunWorker(
        tasks, [path, fetch = std::move(fetch)](int*) { fetch(path.get()); },
        [picture, path, offWhileFetching](int) {
            if (picture && !path->empty()) picture->SetBkImage(path->c_str());
            // Enabled again only if this call disabled it, so a caller passing false never has its
            // control's state changed.
            if (offWhileFetching) SetEnabled(picture, true);
        });
}

void FetchBindPicture(WindowTasks& tasks, RegCallBack* callBack, CControlUI* picture, bool offWhileFetching) {
    FetchPicture(
        tasks, [callBack](std::wstring* path) { callBack->GenBindPicCaptcha(path); }, picture,
        offWhileFetching);
}

}  // namespace account

void ShowUIMsgbox(HWND owner, std::wstring title, std::wstring text) {
    // The box is owned here and destroyed once ShowModal returns.
    auto box = std::make_unique<UIMsgbox>();
    box->CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    box->SetMsg(UIMsgbox::kPictureInfo, title, text);
    box->CenterWindow();
    box->ShowModal();
}
