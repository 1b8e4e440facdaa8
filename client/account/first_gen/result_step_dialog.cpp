/*
 * Shows the result line of a finished sign-up or reset in green.
 */
#include "result_step_dialog.h"

using namespace first_gen;

CResultStepDialog::CResultStepDialog(UINT templateId, int textId, uint32_t& lastSend)
    : CAccountFormDialog(templateId, {}), textId_(textId), lastSend_(lastSend) {}

void CResultStepDialog::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, textId_, m_staticText);
}

BOOL CResultStepDialog::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    ResultFont(m_staticText, kResultGreen);
    // The code is used up, so the next check-code dialog for this purpose opens with no countdown.
    lastSend_ = 0;
    return TRUE;
}
