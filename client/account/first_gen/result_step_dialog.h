// The last step of the sign-up and of the password reset: the result line in green, and the end of
// the purpose's resend countdown (the code is used up).
#pragma once

#include "account_form_dialog.h"

class CResultStepDialog : public CAccountFormDialog {
public:
    CStaticEx m_staticText;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

protected:
    CResultStepDialog(UINT templateId, int textId, uint32_t& lastSend);

private:
    int textId_;
    uint32_t& lastSend_;
};
