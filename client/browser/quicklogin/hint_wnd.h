// The small hint beside a saved site's button: edit the site's accounts or delete the site. It
// only passes the choice on to its owner (HintMedium); the owner makes, places, shows and hides it.
#pragma once

#include "basic_window.h"

// The owner's side of the hint.
class HintMedium {
public:
    virtual ~HintMedium() = default;
    virtual void OnHintEdit() {}
    virtual void OnHintDelete() {}
};

// Text colours of a site button: under the pointer, and normal.
inline constexpr DWORD kSiteHotTextColor = 0xFF0099FF;
inline constexpr DWORD kSiteTextColor = 0xFF000000;

class HintWnd : public BasicWindow {
public:
    HintWnd() = default;

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Init() override {}
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // Hides the window and unselects both options. A quick-login site button ("special") gets its
    // normal colour back and is forgotten; a popup's button keeps both.
    void HideHint();

    void SetMedium(HintMedium* medium) { m_pMedium = medium; }
    DuiLib::CLabelUI* GetHoverLabel() const { return m_pHoverLabel; }
    void SetHoverLabel(DuiLib::CLabelUI* label) { m_pHoverLabel = label; }
    // Sets the hovered label's colour (when there is one) and, with forget, drops it.
    void ResetHoverLabel(DWORD color, bool forget);
    void UnselectOptions();
    DuiLib::COptionUI* EditOption() const { return m_pEdit; }
    DuiLib::COptionUI* DeleteOption() const { return m_pDelete; }

private:
    bool OnOptionNotify(void* notification);

    DuiLib::COptionUI* m_pDelete = nullptr;
    DuiLib::COptionUI* m_pEdit = nullptr;
    HintMedium* m_pMedium = nullptr;
    DuiLib::CLabelUI* m_pHoverLabel = nullptr;
};
