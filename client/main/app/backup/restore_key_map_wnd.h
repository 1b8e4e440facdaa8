// UIKeyMapWnd: the backup key of another token, typed with sixteen on-screen keys into eight groups
// of four symbols, each group sent to the token as soon as it is complete. The physical keyboard is
// shut out while the window exists, so that nothing typed can be read by a key logger. Everything
// said to the token goes through its sequence, in the order typed; the keys answer meanwhile.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "NQLComm.h"

#include "basic_window.h"
#include "popups/skinned_window.h"
#include "threading/window_tasks.h"

inline constexpr UINT WM_BACKUPKEY_ENTERED = WM_USER + 16;
inline constexpr UINT WM_BACKUPKEY_CANCELLED = WM_USER + 39;

// The seven bytes that carry group number group (1 to 8) with its four symbols (0xA0 to 0xAF).
std::array<uint8_t, 7> BackupKeyGroupBytes(int group, const wchar_t (&symbols)[4]);

class DeviceContext;

class UIKeyMapWnd : public popups::SkinnedWindow<BasicWindow> {
public:
    static constexpr int kGroups = 8;
    static constexpr int kGroupSymbols = 4;
    static constexpr int kKeys = 16;
    static constexpr UINT_PTR kPollTimer = 1125;
    static constexpr wchar_t kFirstSymbol = 160;

    explicit UIKeyMapWnd(DeviceContext& device);
    ~UIKeyMapWnd() override;

    void InitWindow() override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // Receives WM_BACKUPKEY_ENTERED and WM_BACKUPKEY_CANCELLED; without it the token is not asked.
    HWND m_hwndOwner = nullptr;

private:
    bool OnKey(void* notification);
    bool OnEditFocus(void* notification);
    void AddSymbol(wchar_t symbol);
    void Backspace();
    void Finish(UINT message);
    bool AllGroupsFull() const;
    void PollToken();
    void OnTokenAnswer(TOKEN_STATUS status);
    // Sends the bytes to the token on its sequence, behind what was sent before.
    void SendToToken(std::vector<uint8_t> bytes);

    DeviceContext& m_device;
    WindowTasks m_tasks;
    std::array<DuiLib::CEditUI*, kGroups> m_edits{};
    int m_nFocusEdit = -1;
    DuiLib::CControlUI* m_optClose = nullptr;
    DuiLib::CControlUI* m_optBackspace = nullptr;
    HHOOK m_hook = nullptr;
    bool m_bFinished = false;
};
