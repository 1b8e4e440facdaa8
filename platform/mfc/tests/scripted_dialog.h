// A dialog of the test template whose test steps run inside its own modal loop.
#pragma once

#include <functional>

#include "afxwin.h"
#include "mfc_test_ids.h"

// Runs the script from a message posted in OnInitDialog, so the modal loop handles it once the
// dialog exists, not during creation; the script may end or destroy the dialog.
class ScriptedDialog : public CDialog {
public:
    static constexpr UINT kRunScript = WM_APP + 1;
    explicit ScriptedDialog(std::function<void(ScriptedDialog&)> script = {})
        : CDialog(IDD_TEST), script_(std::move(script)) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Without a script nothing is posted.
        if (script_) PostMessage(kRunScript);
        return TRUE;
    }
    LRESULT OnRunScript(WPARAM, LPARAM) {
        script_(*this);
        return 0;
    }

    DECLARE_MESSAGE_MAP()

private:
    std::function<void(ScriptedDialog&)> script_;
};

inline BEGIN_MESSAGE_MAP(ScriptedDialog, CDialog)
    ON_MESSAGE(ScriptedDialog::kRunScript, &ScriptedDialog::OnRunScript) END_MESSAGE_MAP()
