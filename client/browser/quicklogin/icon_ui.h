// A site's small icon beside its button: a button whose "icon" attribute names its picture.
#pragma once

#include "duilib/UIlib.h"

class CIconUI : public DuiLib::CButtonUI {
public:
    LPCTSTR GetClass() const override { return L"IconUI"; }
    void SetAttribute(LPCTSTR name, LPCTSTR value) override {
        if (std::wstring_view(name) == L"icon") {
            m_sIcon = value;
            SetNormalImage(value);
            return;
        }
        CButtonUI::SetAttribute(name, value);
    }
    LPCTSTR GetIcon() const { return m_sIcon; }

private:
    DuiLib::CDuiString m_sIcon;
};
