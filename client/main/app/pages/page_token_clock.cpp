/*
 * Drives the overview's clock label. Start records how far the token lags, shows the time at once
 * and starts a 100 ms timer. Each timer tick calls Tick, which formats the token's time and
 * repaints only when the text differs. Stop, and the window's destruction through it, kill the
 * timer.
 */
#include "page_token_clock.h"

#include <ctime>
#include <string>

#include "page_layout.h"
#include "page_texts.h"

namespace {
constexpr UINT_PTR kTickTimer = 4;
}

BEGIN_MESSAGE_MAP(TokenClockLabel, CStaticEx)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

void TokenClockLabel::Start(uint32_t behindSeconds) {
    behind_ = behindSeconds;
    running_ = true;
    Tick();
    SetTimer(kTickTimer, 100);
}

void TokenClockLabel::Stop() {
    // KillTimer needs a live window, and Stop can run before the label is created or during its
    // destruction.
    if (running_ && m_hWnd) KillTimer(kTickTimer);
    running_ = false;
}

void TokenClockLabel::Tick() {
    const std::wstring text = TokenClockText(static_cast<int64_t>(std::time(nullptr)), behind_);
    wchar_t shown[32] = {};
    ::GetWindowTextW(m_hWnd, shown, 32);
    // The label changes once a second; repainting it on every tick would only flicker.
    if (text != shown) SetTextRepainted(*this, text.c_str());
}

void TokenClockLabel::OnTimer(UINT_PTR id) {
    if (id == kTickTimer && running_) Tick();
}

void TokenClockLabel::OnDestroy() {
    Stop();
    Default();
}
