// The account chooser that the account view opens beside the mouse when a site has several
// accounts: one row per account (name: fill, edit, delete) and two add buttons. A mouse-button
// release outside it (seen by a low-level mouse hook) closes it. Edit, delete and add are announced
// through BLSubject from a short thread of their own once the chooser closes; a fill is left to the
// caller, which publishes it after the chooser and its hook are gone, so that no wait on the
// browser channel ever happens while the hook holds up the desktop's mouse.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "basic_window.h"

class FloatSelectWnd;

// The chooser the mouse hook watches, or null; read and written on the chooser's thread only.
extern FloatSelectWnd* g_pOpenFloatSelectWnd;

class FloatSelectWnd : public BasicWindow {
public:
    // The choices the chooser announces (BL_NOTIFY_CODE values).
    static constexpr int kActionDelete = 1;
    static constexpr int kActionEdit = 2;
    static constexpr int kActionAdd = 3;

    FloatSelectWnd();
    LPCTSTR GetWindowClassName() const override;
    // Removes the hook.
    ~FloatSelectWnd() override;
    void InitWindow() override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void Init() override;

    // The user names (GBK) to list, in the store's order; the last one stands at the top.
    void SetNames(std::vector<std::string> names);
    void FillList();
    // The account the user chose to fill the page with, once the chooser has closed.
    const std::optional<std::wstring>& FillChoice() const { return m_fill; }

    static LRESULT CALLBACK MouseHookProc(int code, WPARAM message, LPARAM data);
    // Whether the screen point lies on a control of the watched chooser.
    static bool IsCursorOverControl(POINT screen);
    // Announces the choice through BLSubject; runs on a thread of its own.
    static void NotifyChoice(int action, std::wstring account);

private:
    bool OnFill(void* argument);
    bool OnEdit(void* argument);
    bool OnDelete(void* argument);
    bool OnAdd(void* argument);
    void Choose(int action, std::wstring account);

    DuiLib::CListUI* m_pList = nullptr;
    std::vector<std::string> m_names;
    std::optional<std::wstring> m_fill;
    HHOOK m_hook = nullptr;
};
