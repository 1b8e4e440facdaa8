// What the cloud account windows share: finding and hooking their controls, handing a worker's
// result back to the window's own thread, the check-code filter, the masked account, and the
// modal information box.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "duilib/UIlib.h"
#include "secret_wipe.h"
#include "threading/window_tasks.h"
#include "window_threads.h"

class RegCallBack;

namespace account {

// One answer of a step and where its text shows: a window keeps a table of them per step.
struct TextRow {
    int result;
    const wchar_t* label;
    const wchar_t* text;
};

// The text of an answer (null when the table has none) and the label it goes to.
template <size_t N>
const wchar_t* Lookup(const TextRow (&table)[N], int result, const wchar_t** label) {
    for (const TextRow& row : table) {
        if (row.result != result) continue;
        if (label) *label = row.label;
        return row.text;
    }
    return nullptr;
}

// The text of an answer looked up in a window's table, shown on its label; nothing for an answer
// the table has no text for (false then).
using TextLookup = const wchar_t* (*)(int result, const wchar_t** label);
bool ShowAnswerText(DuiLib::CPaintManagerUI& pm, TextLookup lookup, int result);
// As ShowAnswerText; an answer the table has no text for is not passed over in silence: the
// generic box with its code, as the first generation's dialogs show it.
void ShowAnswer(HWND owner, DuiLib::CPaintManagerUI& pm, TextLookup lookup, int result);
void ShowUnlistedAnswer(HWND owner, int result);
// The generic box's text for an answer.
std::wstring UnlistedAnswerText(int result);

// Whether an edit box's notification says its text changed.
bool IsTextChanged(void* notification);

// The named control, or null. A control that needs a handler and is missing is named in a
// "Can't find" box; the window goes on without it.
DuiLib::CControlUI* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name);
DuiLib::CControlUI* Hook(DuiLib::CPaintManagerUI& pm, const wchar_t* name,
                         const DuiLib::CDelegateBase& handler);
DuiLib::CEditUI* AsEdit(DuiLib::CControlUI* control);

// A tip label tells of failures and of a sent code alike: the news that a code went out reads in
// the success colour, anything else in the label's own (error) colour from its skin.
inline constexpr DWORD kSuccessTipColor = 0xFF1A9E3F;
inline constexpr int kCodeSent = 155;
void SetTip(DuiLib::CControlUI* label, const std::wstring& text, bool success = false);

// Null-safe control changes.
void SetText(DuiLib::CControlUI* control, const std::wstring& text);
std::wstring TextOf(DuiLib::CControlUI* control);
void SetEnabled(DuiLib::CControlUI* control, bool enabled);
void SetVisible(DuiLib::CControlUI* control, bool visible);
bool IsVisible(DuiLib::CControlUI* control);

// A call that gives its answer as the callback's calls do, through an int it is handed (0 until the
// call sets it).
using AnsweredCall = std::function<void(int* answer)>;

// Runs call where the window's tasks run (the token's sequence for a window that does token work,
// else a thread of its own), then reply(answer) on the window's thread. The window never waits for
// the call: a window gone before the call ends drops the answer.
void RunWorker(WindowTasks& tasks, AnsweredCall call, std::function<void(int)> reply);
// As RunWorker for a step a button starts: the button is off from now until the answer is back, so
// the step runs once at a time; it is on again before reply sees the answer.
void RunStep(WindowTasks& tasks, DuiLib::CControlUI* button, AnsweredCall call,
             std::function<void(int)> reply);

// Keeps the digits of a check-code box in their order, caret at the end; true when the text
// changed.
bool FilterCheckCode(DuiLib::CEditUI* edit);
std::wstring DigitsOnly(const std::wstring& text);

// The account shown on the check-code step: its first 3 characters, "****", its last 3; a
// shorter account is shown as it is.
std::wstring MaskAccount(const std::wstring& account);

// Overwrites a secret before it is let go.
using secret::Wipe;

// A step (as RunStep) that hands a typed password and its repetition to one of the callback's
// calls. The window's copies are wiped at once, the step's once the call is done with them.
using PasswordCall = void (RegCallBack::*)(std::wstring password, std::wstring confirmation, int* result);
void RunPasswordStep(WindowTasks& tasks, DuiLib::CControlUI* button, RegCallBack* callBack, PasswordCall call,
                     std::wstring& password, std::wstring& repeat, std::function<void(int)> reply);

// The resend countdown's button text: N followed by "秒".
std::wstring SecondsText(int seconds);
inline constexpr int kResendSeconds = 180;

// The send button's resend countdown: the button shows the seconds left, then is enabled again
// reading "重发校验码". A window stops it by setting stop (closing, or a new countdown).
void StartResendCountdown(Countdowns& countdowns, DuiLib::CControlUI* send,
                          std::shared_ptr<std::atomic<bool>> stop, DWORD stepMs);

// A new picture code on the picture control, fetched by fetch (which gives its path) on a worker;
// a refused fetch keeps the picture there is. offWhileFetching: the control is disabled until the
// answer comes.
void FetchPicture(WindowTasks& tasks, std::function<void(std::wstring* path)> fetch,
                  DuiLib::CControlUI* picture, bool offWhileFetching);
// The binding's picture code.
void FetchBindPicture(WindowTasks& tasks, RegCallBack* callBack, DuiLib::CControlUI* picture,
                      bool offWhileFetching);

}  // namespace account

// A modal information box over owner: picture kind 1, the title and the text.
void ShowUIMsgbox(HWND owner, std::wstring title, std::wstring text);
